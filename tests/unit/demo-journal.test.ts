import { test } from "node:test";
import assert from "node:assert/strict";
import { calculate, demoJournal, shiftDate, validateJournal } from "../../src/domain.js";

const live = <T extends { deletedAt: string | null }>(records: T[]) =>
  records.filter((r) => r.deletedAt === null);

test("the demonstration graph: 75 days back to today, six gaps, two events a day, final value 1817", () => {
  const midnight = new Date(2026, 4, 20, 0, 0);
  const journal = validateJournal(demoJournal(midnight));
  const dates = [...new Set(live(journal.events).map((event) => event.date))].sort();
  assert.equal(dates.length, 69);
  assert.equal(live(journal.events).length, 138);
  assert.equal(dates.at(0), shiftDate("2026-05-20", -74));
  assert.equal(dates.at(-1), "2026-05-20");
  for (const gap of [4, 17, 30, 43, 56, 69])
    assert.ok(!dates.includes(shiftDate("2026-05-20", gap - 74)), `day ${gap}`);
  const todays = live(journal.events).filter((event) => event.date === "2026-05-20");
  assert.deepEqual(
    todays.map((event) => event.time),
    ["00:00", "00:00"],
  );
  assert.equal(calculate(journal).at(-1)?.close, 1817);
  assert.equal(journal.settings.initial, 1000);
  assert.equal(journal.settings.starter, undefined);
});

test("today's two demonstration events lie at 40 % and 80 % of the elapsed day; day records every third day", () => {
  const afternoon = new Date(2026, 4, 20, 15, 30);
  const journal = demoJournal(afternoon);
  const todays = live(journal.events).filter((event) => event.date === "2026-05-20");
  // 930 minutes elapsed: 372 and 744.
  assert.deepEqual(
    todays.map((event) => [event.time, event.delta]),
    [
      ["06:12", -25 - (74 % 12)], // 74 mod 7 = 4: a hard morning
      ["12:24", 8 + (74 % 8)],
    ],
  );
  const first = live(journal.events).filter((event) => event.date === shiftDate("2026-05-20", -74));
  // i = 0: not down, morning text 0, delta 12; evening missed (i mod 3 = 0), −15.
  assert.deepEqual(
    first.map((event) => [event.time, event.text, event.delta]),
    [
      ["10:20", "Прогулка без телефона", 12],
      ["18:45", "Не успел сделать запланированное", -15],
    ],
  );
  const titled = live(journal.days).map((day) => day.date);
  // i = 0, 3, …, 72 without the gaps 30 and 69, plus today.
  const expected = Array.from({ length: 25 }, (_, k) => 3 * k)
    .filter((i) => i % 13 !== 4)
    .concat(74)
    .map((i) => shiftDate("2026-05-20", i - 74));
  assert.deepEqual(titled, expected);
  assert.equal(live(journal.days).at(-1)?.title, "Не всё по плану"); // title 74 mod 7 = 4
});
