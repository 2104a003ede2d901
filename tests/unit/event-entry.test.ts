// The event dialog's documents: preview of the effect, saving, deleting, the future check, and the
// random test day.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createJournal, upsertEvent, validateJournal, type Journal } from "../../src/domain.js";
import {
  deletedEventDocument,
  impactPreview,
  isFutureMoment,
  savedEventDocument,
} from "../../src/event-entry.js";
import { applyQuickMove } from "../../src/quick-moves.js";
import { addTestDay } from "../../src/test-day.js";
import { seededRandom } from "../support/seeded-random.js";

function journalWith(
  initial: number,
  ...events: [string, string, number, ("points" | "percent")?][]
): Journal {
  let journal = validateJournal(createJournal("Проверка", initial));
  for (const [date, time, delta, unit] of events) {
    journal = upsertEvent(journal, { text: `${date} ${time}`, date, time, delta, unit: unit ?? "points" });
  }
  return validateJournal(journal);
}

const live = (journal: Journal) => journal.events.filter((event) => event.deletedAt === null);

test("the preview gives the effect over the value just before the chosen moment", () => {
  // 100 → +50 at 09:00 → 150 → −10 % at 12:00 → 135.
  const journal = journalWith(100, ["2026-06-10", "09:00", 50], ["2026-06-10", "12:00", -10, "percent"]);
  const cases: [string, string, number, "points" | "percent", string | undefined, object][] = [
    ["points at the end", "18:00", 5, "points", undefined, { effect: 5, base: 135, percent: 3.7 }],
    ["percent at the end", "18:00", 10, "percent", undefined, { effect: 13.5, base: 135, percent: 10 }],
    ["before every event", "08:00", -20, "percent", undefined, { effect: -20, base: 100, percent: -20 }],
    ["between the two", "10:00", 1, "percent", undefined, { effect: 1.5, base: 150, percent: 1 }],
  ];
  for (const [name, time, delta, unit, id, expected] of cases) {
    assert.deepEqual(
      impactPreview(journal, { date: "2026-06-10", time, delta, unit }, id),
      { ok: true, ...expected },
      name,
    );
  }
  // Editing the −10 % event: its own change is left out of its base (150, not 135).
  const edited = live(journal)[1]!.id;
  assert.deepEqual(
    impactPreview(journal, { date: "2026-06-10", time: "12:00", delta: -20, unit: "percent" }, edited),
    {
      ok: true,
      effect: -30,
      base: 150,
      percent: -20,
    },
  );
});

test("a change that breaks the floor shows the short floor message in the preview", () => {
  // 100 → +50 at 09:00 → 150.
  const journal = journalWith(100, ["2026-06-10", "09:00", 50]);
  const floor = { ok: false, message: "Запись уводит значение ниже минимума 0,01. Уменьши спад." };
  const cases: [string, number, "points" | "percent", boolean][] = [
    ["2026-06-10", -100, "percent", false],
    ["2026-06-10", -99.99, "percent", true],
    ["2026-06-10", -150, "points", false],
    ["2026-06-10", -149.99, "points", true],
    // An earlier drop that would take the later event below the floor: 100 − 100 + 50.
    ["2026-06-09", -100, "points", false],
    ["2026-06-09", -99.99, "points", true],
  ];
  for (const [date, delta, unit, allowed] of cases) {
    const preview = impactPreview(journal, { date, time: "10:00", delta, unit });
    if (allowed) assert.equal(preview.ok, true, `${date} ${delta} ${unit}`);
    else assert.deepEqual(preview, floor, `${date} ${delta} ${unit}`);
  }
});

test("an event saved in the dialog loses its quick-move record, so the next press starts anew", () => {
  const pressed = validateJournal(
    applyQuickMove(journalWith(1000), "up", new Date(2026, 5, 10, 10, 0), () => 0).journal,
  );
  const quick = live(pressed)[0]!;
  const edited = validateJournal(
    savedEventDocument(
      pressed,
      { text: "Мой текст", date: "2026-06-10", time: "10:02", delta: 7, unit: "points" },
      quick.id,
    ),
  );
  assert.equal(live(edited)[0]!.quickMove, undefined);
  const next = validateJournal(applyQuickMove(edited, "up", new Date(2026, 5, 10, 10, 3), () => 0).journal);
  const [mine, fresh] = live(next);
  assert.deepEqual([mine!.text, mine!.time, mine!.delta], ["Мой текст", "10:02", 7]);
  assert.equal(fresh!.quickMove?.count, 1);
});

test("saving adds or edits, deleting leaves a tombstone", () => {
  const journal = journalWith(100, ["2026-06-10", "09:00", 5]);
  const added = savedEventDocument(journal, {
    text: "Ещё",
    date: "2026-06-10",
    time: "11:00",
    delta: 2,
    unit: "points",
  });
  assert.equal(live(added).length, 2);
  const id = live(journal)[0]!.id;
  const now = new Date("2026-06-11T08:00:00.000Z");
  const deleted = deletedEventDocument(journal, id, now);
  assert.equal(deleted.events.length, 1);
  assert.equal(deleted.events[0]!.deletedAt, now.toISOString());
  assert.equal(deleted.events[0]!.updatedAt, now.toISOString());
  assert.equal(journal.events[0]!.deletedAt, null);
  assert.throws(() => deletedEventDocument(deleted, id), { message: "Событие не найдено" });
});

test("a later date, or today at a later minute, is the future", () => {
  const now = new Date(2026, 5, 10, 14, 30);
  const cases: [string, string, boolean][] = [
    ["2026-06-11", "00:00", true],
    ["2026-06-10", "14:31", true],
    ["2026-06-10", "14:30", false],
    ["2026-06-10", "09:00", false],
    ["2026-06-09", "23:59", false],
  ];
  for (const [date, time, future] of cases)
    assert.equal(isFutureMoment(date, time, now), future, `${date} ${time}`);
});

test("a test day: six test events, one per four-hour slot, going back a day per press", () => {
  let journal = validateJournal({
    ...createJournal("Тест", 1000),
    settings: { ...createJournal().settings, initial: 1000, starter: { remaining: 5, seed: 1, at: 0 } },
  });
  const random = seededRandom(21);
  const days: string[] = [];
  for (let pressCount = 0; pressCount < 3; pressCount++) {
    const day = addTestDay(journal, "2026-06-10", random, ["пример"]);
    assert.equal(day.previous, pressCount === 0 ? null : "2026-06-09");
    journal = validateJournal(day.journal);
    days.push(day.date);
    const events = live(journal).filter((event) => event.date === day.date);
    assert.equal(events.length, 6);
    for (const [slot, event] of events.entries()) {
      const minute = Number(event.time.slice(0, 2)) * 60 + Number(event.time.slice(3));
      assert.ok(minute >= slot * 240 + 30 && minute <= slot * 240 + 179, `${event.time} in slot ${slot}`);
      assert.equal(event.test, true);
      assert.equal(event.text, "Тест · пример");
    }
  }
  assert.deepEqual(days, ["2026-06-09", "2026-06-08", "2026-06-07"]);
  assert.equal(journal.settings.starter?.remaining, 5);
});

test("test amounts follow the day's drift; a constant draw gives them by hand", () => {
  // initial 100: size = max(1, 0.8) = 1; drift = (0.5 − 0.45) × 1 = 0.05;
  // amount = round(0.05 + (0.5 − 0.48) × 1 × 2) = 0.09; time = slot × 240 + 30 + 75.
  const day = addTestDay(journalWith(100), "2026-06-10", () => 0.5, ["a", "b", "c"]);
  assert.deepEqual(
    live(day.journal).map((event) => [event.time, event.delta, event.text]),
    [
      ["01:45", 0.09, "Тест · b"],
      ["05:45", 0.09, "Тест · b"],
      ["09:45", 0.09, "Тест · b"],
      ["13:45", 0.09, "Тест · b"],
      ["17:45", 0.09, "Тест · b"],
      ["21:45", 0.09, "Тест · b"],
    ],
  );
  assert.throws(() => addTestDay(journalWith(100), "1900-01-01", () => 0.5, ["a"]), {
    message: "Достигнуто начало допустимой истории",
  });
});
