import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { calculate, type Journal } from "../../src/domain.js";
import { calendarBars, periodStart, TIMEFRAMES } from "../../src/calendar-bars.js";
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
