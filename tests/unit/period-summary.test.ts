import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { calculate, type Journal } from "../../src/domain.js";
import { periodBounds, shiftPeriodAnchor, summarizePeriod } from "../../src/period-summary.js";
import { day, doc, event } from "../support/journal-fixtures.js";

describe("periodBounds", () => {
  const cases: [string, "week" | "month", string, string][] = [
    ["2024-11-17", "week", "2024-11-11", "2024-11-17"],
    ["2024-11-11", "week", "2024-11-11", "2024-11-17"],
    ["2024-12-31", "week", "2024-12-30", "2025-01-05"],
    ["2024-02-10", "month", "2024-02-01", "2024-02-29"],
    ["2023-02-10", "month", "2023-02-01", "2023-02-28"],
    ["2024-12-31", "month", "2024-12-01", "2024-12-31"],
  ];
  for (const [anchor, period, start, end] of cases) {
    test(`${period} of ${anchor}`, () => assert.deepEqual(periodBounds(anchor, period), { start, end }));
  }
});

describe("shiftPeriodAnchor", () => {
  const cases: [string, "week" | "month", number, string][] = [
    ["2024-03-31", "month", -1, "2024-02-29"],
    ["2024-01-31", "month", 1, "2024-02-29"],
    ["2023-01-31", "month", 1, "2023-02-28"],
    ["2024-11-15", "month", 3, "2025-02-15"],
    ["2024-01-15", "month", -13, "2022-12-15"],
    ["2024-11-11", "week", 2, "2024-11-25"],
    ["2024-01-03", "week", -1, "2023-12-27"],
  ];
  for (const [anchor, period, steps, expected] of cases) {
    test(`${anchor} by ${steps} ${period}`, () =>
      assert.equal(shiftPeriodAnchor(anchor, period, steps), expected));
  }
});

describe("period operations refuse bad input", () => {
  const cases: [string, () => unknown, string][] = [
    ["an invalid anchor", () => periodBounds("2023-02-29", "week"), "Некорректная дата"],
    ["an unknown period", () => periodBounds("2024-01-01", "year" as "week"), "Неизвестный период"],
    ["a shift of a bad anchor", () => shiftPeriodAnchor("24-01-01", "month", 1), "Некорректная дата"],
    ["a fractional step", () => shiftPeriodAnchor("2024-01-01", "month", 0.5), "Некорректный шаг периода"],
    [
      "a step that is not a number",
      () => shiftPeriodAnchor("2024-01-01", "week", NaN),
      "Некорректный шаг периода",
    ],
  ];
  for (const [name, run, message] of cases) test(name, () => assert.throws(run, { message }));
});

describe("summarizePeriod", () => {
  const d = doc();
  d.events = [
    event({ id: "a", date: "2024-05-06", time: "09:00", delta: 5, order: 0 }),
    event({ id: "b", date: "2024-05-06", time: "08:00", delta: -5, order: 1 }),
    event({ id: "c", date: "2024-05-06", time: "10:00", delta: 5, order: 2 }),
    event({ id: "d", date: "2024-05-07", time: "07:00", delta: 4, order: 0 }),
    event({
      id: "x",
      date: "2024-05-07",
      time: "06:00",
      delta: 90,
      order: 1,
      deletedAt: "2024-05-08T00:00:00.000Z",
    }),
    event({ id: "z", date: "2024-05-20", time: "07:00", delta: 100, order: 0 }),
  ];
  d.days = [
    day({ date: "2024-05-07", title: "Вторник", note: "" }),
    day({ id: "d2", date: "2024-05-08", title: "", note: "Тихо" }),
  ];
  const series = calculate(d as unknown as Journal);

  test("counts, change, turnover and notes of the days inside the range", () => {
    const summary = summarizePeriod(series, "2024-05-06", "2024-05-12");
    assert.deepEqual(
      [
        summary.start,
        summary.end,
        summary.days,
        summary.eventCount,
        summary.delta,
        summary.percent,
        summary.turnover,
      ],
      ["2024-05-06", "2024-05-12", 3, 4, 9, 0.9, 19],
    );
    assert.deepEqual(summary.notes, [
      { date: "2024-05-07", title: "Вторник", note: "" },
      { date: "2024-05-08", title: "", note: "Тихо" },
    ]);
  });

  test("equal changes rank by date then time; a fourth smaller one and deleted ones are left out", () => {
    const summary = summarizePeriod(series, "2024-05-06", "2024-05-12");
    assert.deepEqual(
      summary.highlights.map((e) => [e.id, e.time, e.date]),
      [
        ["b", "08:00", "2024-05-06"],
        ["a", "09:00", "2024-05-06"],
        ["c", "10:00", "2024-05-06"],
      ],
    );
  });

  test("a range without days gives zero counts, delta 0 and no percent", () => {
    assert.deepEqual(summarizePeriod(series, "2025-01-01", "2025-01-31"), {
      start: "2025-01-01",
      end: "2025-01-31",
      days: 0,
      eventCount: 0,
      delta: 0,
      percent: null,
      turnover: 0,
      highlights: [],
      notes: [],
    });
  });
});
