import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { calculate, shiftDate, type Journal } from "../../src/domain.js";
import { calendarBars, periodStart, TIMEFRAMES } from "../../src/calendar-bars.js";
import type { Bar } from "../../src/intraday.js";
import { doc, event } from "../support/journal-fixtures.js";

function series(events: Record<string, unknown>[]) {
  const d = doc();
  d.events = events;
  d.days = [];
  return calculate(d as unknown as Journal);
}

describe("periodStart", () => {
  const cases: [string, number, string][] = [
    ["2024-11-17", 10080, "2024-11-11"],
    ["2024-11-11", 10080, "2024-11-11"],
    ["2024-01-03", 10080, "2024-01-01"],
    ["2025-01-01", 10080, "2024-12-30"],
    ["2024-11-17", 43200, "2024-11-01"],
    ["2024-11-17", 129600, "2024-10-01"],
    ["2024-03-31", 129600, "2024-01-01"],
    ["2024-06-30", 129600, "2024-04-01"],
    ["2024-11-17", 525600, "2024-01-01"],
    ["2024-11-17", 1440, "2024-11-17"],
  ];
  for (const [date, interval, expected] of cases) {
    test(`${date} at ${interval} starts on ${expected}`, () =>
      assert.equal(periodStart(date, interval), expected));
  }
});

describe("calendarBars", () => {
  const days = series([
    event({ id: "a", date: "2024-04-20", delta: 10 }),
    event({ id: "b", date: "2024-05-10", time: "09:00", delta: 50, order: 0 }),
    event({ id: "c", date: "2024-05-10", time: "10:00", delta: -70, order: 1 }),
  ]);

  test("a month bar opens at the running value of the 1st, closes at the month's last close", () => {
    const [may, june] = calendarBars(days, 1000, "2024-05-01", "2024-06-15", 43200);
    assert.deepEqual(
      [may!.date, may!.endDate, may!.open, may!.high, may!.low, may!.close, may!.delta, may!.percent],
      ["2024-05-01", "2024-05-31", 1010, 1060, 990, 990, -20, -1.98],
    );
    assert.deepEqual([may!.recorded, may!.aggregate, may!.title, may!.note], [true, true, "", ""]);
    assert.deepEqual(
      may!.events.map((e) => [e.id, e.date]),
      [
        ["b", "2024-05-10"],
        ["c", "2024-05-10"],
      ],
    );
    assert.deepEqual(
      [june!.date, june!.endDate, june!.open, june!.close, june!.recorded, june!.events],
      ["2024-06-01", "2024-06-15", 990, 990, false, []],
    );
  });

  test("a week before the first journal day starts on its Monday at the initial value", () => {
    const [week] = calendarBars(days, 1000, "2024-04-17", "2024-04-21", 10080);
    assert.deepEqual(
      [week!.date, week!.endDate, week!.open, week!.close, week!.recorded],
      ["2024-04-15", "2024-04-21", 1000, 1010, true],
    );
  });

  test("a week made only of filler days is not recorded and has no events", () => {
    const [week] = calendarBars(days, 1000, "2024-06-03", "2024-06-09", 10080);
    assert.deepEqual(
      [week!.recorded, week!.events, week!.open, week!.close, week!.delta],
      [false, [], 990, 990, 0],
    );
  });

  test("the day frame gives one bar per day with filler days in between", () => {
    const bars = calendarBars(days, 1000, "2024-04-19", "2024-04-22");
    assert.deepEqual(
      bars.map((b) => [b.date, b.close, b.recorded]),
      [
        ["2024-04-19", 1000, false],
        ["2024-04-20", 1010, true],
        ["2024-04-21", 1010, false],
        ["2024-04-22", 1010, false],
      ],
    );
  });

  test("a year bar spans the whole series and a start after the end gives nothing", () => {
    const [year] = calendarBars(days, 1000, "2024-07-01", "2024-12-31", 525600);
    assert.deepEqual(
      [year!.date, year!.open, year!.close, year!.events.length],
      ["2024-01-01", 1000, 990, 3],
    );
    assert.deepEqual(calendarBars(days, 1000, "2024-05-02", "2024-05-01"), []);
  });
});

/** The aggregation rule applied literally: every day bar, one by one, into the bucket of its period. */
function foldedDays(days: Bar[], interval: number): Record<string, unknown>[] {
  const bars: Record<string, unknown>[] = [];
  for (const day of days) {
    const key = periodStart(day.date, interval);
    let bar = bars.at(-1);
    if (bar?.date !== key) {
      const o = day.open;
      bar = { date: key, endDate: day.date, open: o, high: o, low: o, close: o, recorded: false, events: [] };
      bars.push(bar);
    }
    bar.endDate = day.date;
    bar.close = day.close;
    bar.high = Math.max(bar.high as number, day.high);
    bar.low = Math.min(bar.low as number, day.low);
    bar.recorded = (bar.recorded as boolean) || day.recorded;
    (bar.events as unknown[]).push(...day.events.map((e) => e.id));
  }
  return bars;
}

test("calendar frames equal their day bars folded one by one, over random journals and windows", () => {
  let seed = 11;
  const random = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32;
  for (let trial = 0; trial < 60; trial++) {
    const events = Array.from({ length: Math.floor(random() * 30) }, (_, i) =>
      event({
        id: `e${i}`,
        date: shiftDate("2023-12-20", Math.floor(random() * 400)),
        order: i,
        delta: Math.round((random() - 0.5) * 4000) / 100,
        unit: random() < 0.3 ? "percent" : "points",
      }),
    );
    const days = series(events);
    const start = shiftDate("2023-11-25", Math.floor(random() * 450));
    const end = shiftDate(start, Math.floor(random() * 420) - 3);
    for (const interval of [10080, 43200, 129600, 525600]) {
      const daily = calendarBars(days, 1000, periodStart(start, interval), end);
      const bars = calendarBars(days, 1000, start, end, interval).map((bar) => ({
        date: bar.date,
        endDate: bar.endDate,
        open: bar.open,
        high: bar.high,
        low: bar.low,
        close: bar.close,
        recorded: bar.recorded,
        events: bar.events.map((e) => e.id),
      }));
      assert.deepEqual(bars, foldedDays(daily, interval), `${interval} from ${start} to ${end}`);
    }
  }
});

test("TIMEFRAMES lists the frames in button order with their labels", () => {
  assert.deepEqual(
    TIMEFRAMES.map((f) => [f.minutes, f.label, f.description]),
    [
      [1, "1м", "1 минута"],
      [5, "5м", "5 минут"],
      [15, "15м", "15 минут"],
      [60, "1ч", "1 час"],
      [240, "4ч", "4 часа"],
      [1440, "1д", "1 день"],
      [10080, "1н", "1 неделя"],
      [43200, "1мес", "1 месяц"],
      [129600, "3мес", "3 месяца"],
      [525600, "1г", "1 год"],
    ],
  );
});
