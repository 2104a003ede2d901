import assert from "node:assert/strict";
import { test } from "node:test";
import { WEEK_FRAME, calendarBars } from "../../src/calendar-bars.js";
import {
  calendarWindow,
  fitTimeLabels,
  liveStep,
  maxPanEnd,
  minuteWindow,
  nowMinuteAt,
  parseAverageLength,
  parseAveragePeriods,
  prepareChartView,
  timeLabelEvery,
  toggleAveragePeriod,
  windowBars,
  type WindowContext,
  type WindowView,
} from "../../src/chart-window.js";
import { calculate, createJournal, upsertEvent, type DayCandle } from "../../src/domain.js";
import { minuteAt } from "../../src/timeline.js";

const TODAY = "2024-05-20";
const NOON = minuteAt(TODAY, 720);

function view(overrides: Partial<WindowView> = {}): WindowView {
  return {
    interval: 1440,
    span: 45,
    end: TODAY,
    intradayCount: 15 * 128,
    intradayEnd: null,
    horizontalViewport: null,
    autoLayout: false,
    ...overrides,
  };
}

function context(first = "2024-04-11", horizon = NOON): WindowContext {
  const series = [{ date: first }, { date: "2024-05-19" }] as DayCandle[];
  return { series, today: TODAY, horizon };
}

test("calendar windows: automatic layout ends today; a stored end is held between the first day and the pan limit", () => {
  const cases: [string, Partial<WindowView>, string, string][] = [
    ["automatic, short history", { autoLayout: true }, "2024-04-11", TODAY],
    ["automatic, span within history", { autoLayout: true, span: 10 }, "2024-05-11", TODAY],
    ["manual end in range", { end: "2024-05-01", span: 5 }, "2024-04-27", "2024-05-01"],
    // today + max(14, 45 × 1 × 3) = 135 days.
    ["manual end beyond the pan limit", { end: "2025-01-01" }, "2024-08-19", "2024-10-02"],
    ["manual end before the first day", { end: "2020-01-01", span: 3 }, "2024-04-09", "2024-04-11"],
  ];
  for (const [name, overrides, start, end] of cases) {
    const window = calendarWindow(view(overrides), context());
    assert.deepEqual([window.start, window.end], [start, end], name);
  }
  assert.equal(calendarWindow(view({ end: "2025-01-01" }), context()).storedEnd, "2024-10-02");
  // A week frame multiplies the span by seven days per bar: 45 × 7 × 3 = 945 days.
  assert.equal(maxPanEnd(view({ interval: WEEK_FRAME }), context()), "2026-12-21");
});

test("a year frame zoomed out to a century pans no further than the view's last date", () => {
  // 36 500 days × 365 × 3 would reach past the year 9999, where dates stop comparing as text.
  const wide = view({ interval: 1440 * 365, span: 36_500 });
  assert.equal(maxPanEnd(wide, context()), "2200-01-01");
  const window = calendarWindow(wide, context());
  // 36 499 days before 2024-05-20: a century back (36 525 days with 25 leap days) plus 26 days.
  assert.deepEqual([window.start, window.end], ["1924-06-15", TODAY]);
  assert.doesNotThrow(() => calendarBars([], 100, window.start, window.end, wide.interval));
});

test("minute windows follow the observed end, never before the first day nor past the pan limit", () => {
  const count = 15 * 128;
  const cases: [string, Partial<WindowView>, number][] = [
    ["following the clock", { interval: 15 }, NOON],
    ["moved into the past", { interval: 15, intradayEnd: NOON - 600 }, NOON - 600],
    ["before the first day", { interval: 15, intradayEnd: 0 }, minuteAt("2024-04-11") + 1],
    // horizon + max(15 × 8, count × 3)
    ["past the pan limit", { interval: 15, intradayEnd: NOON + 100_000 }, NOON + count * 3],
  ];
  for (const [name, overrides, end] of cases) {
    assert.deepEqual(minuteWindow(view(overrides), context()), { start: end - count, end }, name);
  }
  const future = minuteWindow(view({ interval: 15 }), context("2024-04-11", NOON + 300));
  assert.equal(future.end, NOON + 300, "a future event extends the observed end");
});

test("the clock minute ends one minute after the wall clock", () => {
  assert.equal(nowMinuteAt(new Date(2024, 4, 20, 12, 0, 59)), NOON + 1);
});

test("the live tick moves a following minute chart, rolls a calendar window at midnight and leaves a past one", () => {
  const previous = NOON;
  const now = NOON + 1;
  const cases: [
    string,
    Partial<Parameters<typeof liveStep>[0]>,
    number,
    string,
    ReturnType<typeof liveStep>,
  ][] = [
    [
      "minute, following",
      { interval: 5, intradayEnd: previous },
      now,
      TODAY,
      { draw: true, intradayEnd: now },
    ],
    ["minute, never moved", { interval: 5, intradayEnd: null }, now, TODAY, { draw: true, intradayEnd: now }],
    ["minute, moved into the past", { interval: 5, intradayEnd: previous - 60 }, now, TODAY, { draw: false }],
    ["minute, future edge", { interval: 5, intradayEnd: now + 30 }, now, TODAY, { draw: false }],
    [
      "selected day after today",
      { interval: 5, intradayEnd: null, selected: "2024-05-21" },
      now,
      TODAY,
      { draw: false },
    ],
    ["calendar, ending today", { end: TODAY }, now, TODAY, { draw: true, end: TODAY }],
    ["calendar, past window", { end: "2024-05-01" }, now, TODAY, { draw: false }],
  ];
  for (const [name, overrides, at, today, expected] of cases) {
    const live = { interval: 1440, end: TODAY, intradayEnd: null, selected: TODAY, ...overrides };
    assert.deepEqual(liveStep(live, at, previous, today), expected, name);
  }
  // The tick seen during the last minute of the 20th, then the first tick of the 21st.
  const beforeMidnight = minuteAt("2024-05-21");
  const midnight = minuteAt("2024-05-21") + 1;
  const live = { interval: 1440, end: TODAY, intradayEnd: null, selected: TODAY };
  assert.deepEqual(liveStep(live, midnight, beforeMidnight, "2024-05-21"), { draw: true, end: "2024-05-21" });
});

test("stored average periods and length fall back when unusable", () => {
  const periods: [unknown, number, number[]][] = [
    [[7, 7, 99, "14", 28], 14, [7, 28]],
    [[28, 14], 7, [14, 28]],
    [[], 28, [28]],
    [[5, 6], 7, [7]],
    ["7", 14, [14]],
    [null, 14, [14]],
    [{ 0: 7 }, 14, [14]],
  ];
  for (const [stored, length, expected] of periods) {
    assert.deepEqual(parseAveragePeriods(stored, length), expected, JSON.stringify(stored));
  }
  const lengths: [string | null, number][] = [
    ["7", 7],
    ["28", 28],
    ["15", 14],
    [" 7", 14],
    ["", 14],
    [null, 14],
  ];
  for (const [stored, expected] of lengths)
    assert.equal(parseAverageLength(stored), expected, String(stored));
});

test("a period button shows it alone, adds it in order, or removes it while another remains", () => {
  const cases: [boolean, number[], number, boolean, number[]][] = [
    [false, [7, 28], 14, true, [14]],
    [true, [28], 7, true, [7, 28]],
    [true, [7, 28], 14, true, [7, 14, 28]],
    [true, [7, 28], 7, true, [28]],
    [true, [14], 14, false, [14]],
  ];
  for (const [shown, periods, period, showAverage, expected] of cases) {
    assert.deepEqual(toggleAveragePeriod(shown, periods, period), { showAverage, periods: expected });
  }
});

test("time labels stand about 115 units apart and never crowd or leave the plot", () => {
  assert.deepEqual([10, 57.5, 115, 200].map(timeLabelEvery), [12, 2, 1, 1]);
  const boxes = [
    { x: -5, width: 40 },
    { x: 30, width: 40 },
    { x: 90, width: 40 },
    { x: 380, width: 40 },
  ];
  assert.deepEqual(fitTimeLabels(boxes, 0, 400), [0, null, 90, 360]);
});

test("weekly averages of 28 start 27 bars after the journal's first week, flat weeks before it aside", () => {
  let journal = createJournal("W", 100, "dark");
  for (let week = 0; week < 40; week++) {
    const date = new Date(Date.UTC(2024, 0, 3 + week * 7)).toISOString().slice(0, 10);
    journal = upsertEvent(journal, { date, time: "10:00", text: `w${week}`, delta: week % 2 ? -2 : 3 });
  }
  const series = calculate(journal);
  const bars = calendarBars(series, 100, "2023-06-05", "2024-10-06", WEEK_FRAME);
  const first = bars.findIndex((bar) => bar.date === "2024-01-01");
  assert.ok(first > 20, "flat weeks precede the first one in the window");
  const prefix = calendarBars(series, 100, "2023-01-01", "2023-06-04", WEEK_FRAME);
  const { visualBars, averages } = prepareChartView({
    prefix,
    bars,
    heikin: false,
    periods: [28],
    firstDay: series[0]!.date,
    interval: WEEK_FRAME,
  });
  const values = averages.get(28)!;
  assert.equal(values.length, bars.length);
  assert.equal(visualBars.length, bars.length);
  assert.equal(
    values.findIndex((value) => value !== null),
    first + 27,
  );
  const closes = visualBars.slice(first, first + 28).map((bar) => bar.close);
  assert.equal(values[first + 27], closes.reduce((a, b) => a + b, 0) / 28);
});

test("with Heikin-Ashi the averages follow the smoothed closes, not the real ones", () => {
  let journal = createJournal("H", 100, "dark");
  for (let day = 1; day <= 20; day++) {
    const date = `2024-03-${String(day).padStart(2, "0")}`;
    journal = upsertEvent(journal, { date, time: "10:00", text: `d${day}`, delta: day % 3 ? 4 : -7 });
  }
  const series = calculate(journal);
  const bars = calendarBars(series, 100, "2024-03-01", "2024-03-20");
  const { visualBars, averages } = prepareChartView({
    prefix: [],
    bars,
    heikin: true,
    periods: [7],
    firstDay: series[0]!.date,
    interval: 1440,
  });
  const last = averages.get(7)!.at(-1)!;
  const smoothed = visualBars.slice(-7).reduce((sum, bar) => sum + bar.close, 0) / 7;
  const real = bars.slice(-7).reduce((sum, bar) => sum + bar.close, 0) / 7;
  assert.ok(Math.abs(last - smoothed) < 1e-9, `${last} ${smoothed}`);
  assert.ok(Math.abs(last - real) > 0.01, `${last} ${real}`);
});

test("the widest minute view never yields more than 2 400 bars, future and edge bars included", () => {
  let journal = createJournal("WIDE", 100);
  journal = upsertEvent(journal, { date: "2024-05-18", time: "09:00", text: "a", delta: 3 });
  journal = upsertEvent(journal, { date: "2024-05-20", time: "11:00", text: "b", delta: -2 });
  const series = calculate(journal);
  const from = NOON - 1800.3;
  const frame = windowBars(
    journal,
    series,
    view({ interval: 1, horizontalViewport: { from, to: from + 2400 } }),
    { series, today: TODAY, horizon: NOON },
  );
  assert.equal(frame.bars.length, 2400);
  assert.ok(
    frame.bars.some((bar) => bar.future),
    "the view reaches into the future",
  );
  assert.equal(frame.bars.at(-1)!.from, Math.floor(from + 2400 + 0.5), "the newest bars are kept");
});
