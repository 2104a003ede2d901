import { test } from "node:test";
import assert from "node:assert/strict";
import {
  calculate,
  createJournal,
  upsertEvent,
  validateJournal,
  type Journal,
  type JournalEvent,
} from "../../src/domain.js";
import { applyChange, candlesOf } from "../../src/journal-change.js";
import { assertPriceChange } from "../../src/price-policy.js";

/**
 * Initial 100. 2024-01-01: 10:00 +10 → 110, 12:00 −10 % → −11 → 99. 2024-01-03: 09:00 +1 → 100.
 */
function baseJournal(): Journal {
  let journal = createJournal("Путь", 100);
  journal.settings.timeZone = "UTC";
  journal = upsertEvent(journal, { date: "2024-01-01", time: "10:00", text: "e1", delta: 10 });
  journal = upsertEvent(journal, {
    date: "2024-01-01",
    time: "12:00",
    text: "e2",
    delta: -10,
    unit: "percent",
  });
  journal = upsertEvent(journal, { date: "2024-01-03", time: "09:00", text: "e3", delta: 1 });
  return validateJournal(journal);
}

const idOf = (journal: Journal, text: string) => journal.events.find((event) => event.text === text)!.id;

function withEvent(journal: Journal, date: string, time: string, text: string, delta: number): Journal {
  return upsertEvent(journal, { date, time, text, delta });
}

function tombstoned(journal: Journal, text: string): Journal {
  return {
    ...journal,
    events: journal.events.map((event) =>
      event.text === text ? { ...event, deletedAt: "2024-02-01T00:00:00.000Z" } : event,
    ),
  };
}

interface CandleCase {
  name: string;
  change: (journal: Journal) => Journal;
  /** [date, open, high, low, close] of every candle, worked out by hand. */
  candles: [string, number, number, number, number][];
}

const CANDLE_CASES: CandleCase[] = [
  {
    name: "an event added after the last day",
    change: (j) => withEvent(j, "2024-01-05", "10:00", "new", 5),
    candles: [
      ["2024-01-01", 100, 110, 99, 99],
      ["2024-01-03", 99, 100, 99, 100],
      ["2024-01-05", 100, 105, 100, 105],
    ],
  },
  {
    name: "an event added at the end of the last day",
    change: (j) => withEvent(j, "2024-01-03", "18:00", "new", -2.5),
    candles: [
      ["2024-01-01", 100, 110, 99, 99],
      ["2024-01-03", 99, 100, 97.5, 97.5],
    ],
  },
  {
    // 110 + 1 = 111, then −10 % of 111 = −11.1 → 99.9; the next day 99.9 + 1.
    name: "an event added in the middle of a day",
    change: (j) => withEvent(j, "2024-01-01", "11:00", "new", 1),
    candles: [
      ["2024-01-01", 100, 111, 99.9, 99.9],
      ["2024-01-03", 99.9, 100.9, 99.9, 100.9],
    ],
  },
  {
    // 150, then 160 and −16 → 144, then 145.
    name: "an event on a day before all the others",
    change: (j) => withEvent(j, "2023-12-31", "08:00", "new", 50),
    candles: [
      ["2023-12-31", 100, 150, 100, 150],
      ["2024-01-01", 150, 160, 144, 144],
      ["2024-01-03", 144, 145, 144, 145],
    ],
  },
  {
    // e3 moves from the last day to before the first: 101, then 111 and −11.1 → 99.9.
    name: "an event moved to an earlier date",
    change: (j) => upsertEvent(j, { date: "2023-12-30", time: "09:00" }, idOf(j, "e3")),
    candles: [
      ["2023-12-30", 100, 101, 100, 101],
      ["2024-01-01", 101, 111, 99.9, 99.9],
    ],
  },
  {
    // Without e1: −10 % of 100 → 90, then 91.
    name: "an event deleted on the first day",
    change: (j) => tombstoned(j, "e1"),
    candles: [
      ["2024-01-01", 100, 100, 90, 90],
      ["2024-01-03", 90, 91, 90, 91],
    ],
  },
];

for (const { name, change, candles } of CANDLE_CASES) {
  test(`incremental candles equal the full computation: ${name}`, () => {
    const base = baseJournal();
    candlesOf(base);
    const next = change(base);
    const changed = applyChange(base, next);
    const incremental = candlesOf(changed);
    assert.deepEqual(
      incremental.map((c) => [c.date, c.open, c.high, c.low, c.close]),
      candles,
    );
    assert.deepEqual(incremental, calculate(validateJournal(next)));
    assert.deepEqual(incremental, calculate(changed));
  });
}

test("a move under the floor is refused with the same message as the whole check", () => {
  const base = baseJournal();
  // 99 on 2024-01-01's close, −99.99 on 2024-01-02 → −0.99.
  const next = withEvent(base, "2024-01-02", "10:00", "drop", -99.99);
  const message = /Запись «drop» \(2024-01-02\) даёт -0,99/;
  assert.throws(() => assertPriceChange(base, validateJournal(next)), { message });
  assert.throws(() => applyChange(base, next), { message });
  // Exactly down to the floor is allowed: −98.99 → 0.01.
  const floor = applyChange(base, withEvent(base, "2024-01-02", "10:00", "drop", -98.99));
  assert.deepEqual(
    candlesOf(floor).map((c) => c.close),
    [99, 0.01, 1.01],
  );
});

function copyOfFirst(journal: Journal, fields: Partial<JournalEvent>): Journal {
  return { ...journal, events: [...journal.events, { ...journal.events[0]!, ...fields }] };
}

function edited(journal: Journal, at: number, fields: Partial<JournalEvent>): Journal {
  return { ...journal, events: journal.events.with(at, { ...journal.events[at]!, ...fields }) };
}

const RULE_CASES: [string, (journal: Journal) => Journal, string][] = [
  ["an added event repeating an id", (j) => copyOfFirst(j, { order: 7 }), "Повторяющийся id"],
  [
    "an edited event keeping its id while an added one takes it",
    (j) => copyOfFirst(edited(j, 0, { text: "e1 again" }), { order: 7 }),
    "Повторяющийся id",
  ],
  [
    "an edited event moved onto the order of another live event of its date",
    (j) => edited(j, 1, { order: j.events[0]!.order }),
    "Повторяющийся порядок событий",
  ],
  [
    "an added event repeating a live order on its date",
    (j) => copyOfFirst(j, { id: "other" }),
    "Повторяющийся порядок событий",
  ],
  ["an empty text", (j) => withEvent(j, "2024-01-03", "10:00", "  ", 1), "Событие не может быть пустым"],
  [
    "a time outside the day",
    (j) => copyOfFirst(j, { id: "other", order: 9, time: "24:00" }),
    "Некорректное время события",
  ],
  [
    "an amount with three decimals",
    (j) => withEvent(j, "2024-01-03", "10:00", "x", 1.001),
    "Изменение: до 10 миллионов, не более двух знаков после запятой",
  ],
  [
    "a broken quick move",
    (j) =>
      copyOfFirst(j, {
        id: "other",
        order: 9,
        quickMove: { direction: "up", count: 0, stage: 1, variant: 0 },
      }),
    "Некорректное быстрое изменение графика",
  ],
  ["an empty name", (j) => ({ ...j, settings: { ...j.settings, name: " " } }), "Нужно название графика"],
];

for (const [name, change, message] of RULE_CASES) {
  test(`a change checked alone breaks the same rule as the whole document: ${name}`, () => {
    const base = baseJournal();
    const next = change(base);
    assert.throws(() => validateJournal(next), { message });
    assert.throws(() => applyChange(base, next), { message });
  });
}

test("a document checked on a journal is taken as it is when given on that journal again", () => {
  const base = baseJournal();
  const changed = applyChange(base, withEvent(base, "2024-01-02", "10:00", "drop", -98.99));
  assert.equal(applyChange(base, changed), changed);
  assert.deepEqual(
    candlesOf(changed).map((c) => c.close),
    [99, 0.01, 1.01],
  );
});

test("a deleted event may repeat a live order; the unchanged records are kept as they were", () => {
  const base = baseJournal();
  const next = copyOfFirst(base, { id: "gone", deletedAt: "2024-02-01T00:00:00.000Z" });
  const changed = applyChange(base, next);
  assert.deepEqual(changed, validateJournal(next));
  assert.equal(changed.events[0], base.events[0]);
});
