// The chart's view rules with values worked out by hand: resets, logical views in whole days and
// minutes, focused days, followed events, today, test days and who keeps a frozen price range.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { ChartView, type ChartViewFields, type ResetContext } from "../../src/chart-view-model.js";
import { calendarWindow, minuteWindow } from "../../src/chart-window.js";
import { minuteAt } from "../../src/timeline.js";

const TODAY = "2024-05-20";
/** 2024-05-20 is day 19 863 since 1970-01-01 (2024-01-01 is day 19 723, plus 140). */
const TODAY_INDEX = 19863;

function fields(overrides: Partial<ChartViewFields> = {}): ChartViewFields {
  return {
    interval: 1440,
    span: 45,
    end: TODAY,
    intradayCount: 168 * 60,
    intradayEnd: null,
    horizontalViewport: null,
    autoLayout: true,
    autoRange: true,
    manualPriceRange: null,
    ...overrides,
  };
}

const context = (overrides: Partial<ResetContext> = {}): ResetContext => ({
  today: TODAY,
  firstRecorded: "2024-01-01",
  chartDensity: 90,
  ...overrides,
});

const EARLY = minuteAt("2020-01-01");

describe("reset", () => {
  const cases: [string, number, Partial<ChartViewFields>][] = [
    // Day frame and shorter calendar widths: the journal's density.
    ["day frame", 1440, { span: 90, intradayCount: 90 * 1440 }],
    // 60-minute frame: 168 default bars of 60 minutes.
    ["60-minute frame", 60, { span: 90, intradayCount: 168 * 60 }],
    // Week: the whole history, 2024-01-01 … 2024-05-20 = 141 days, more than 8 weeks (56 days).
    ["week frame", 10080, { span: 141, intradayCount: 90 * 10080 }],
  ];
  for (const [name, interval, expected] of cases) {
    test(name, () => {
      const view = fields({ horizontalViewport: { from: 1, to: 9 }, autoLayout: false, end: "2024-01-05" });
      new ChartView(view).reset(context(), interval);
      assert.deepEqual(view, {
        ...fields(),
        interval,
        end: TODAY,
        intradayEnd: null,
        horizontalViewport: null,
        autoLayout: true,
        autoRange: true,
        manualPriceRange: null,
        ...expected,
      });
    });
  }

  test("a week chart of a short history still shows eight weeks", () => {
    const view = fields();
    new ChartView(view).reset(context({ firstRecorded: "2024-05-10" }), 10080);
    assert.equal(view.span, 56);
  });
});

describe("a logical view", () => {
  test("on the day frame keeps whole days, so that Today afterwards has a window", () => {
    const view = fields();
    const chart = new ChartView(view);
    // 31.85 days wide, its right bar centre on 2024-05-20 plus 0.3.
    chart.setLogical({ from: TODAY_INDEX + 0.8 - 31.85, to: TODAY_INDEX + 0.8 }, EARLY);
    assert.equal(view.span, 32);
    assert.equal(view.end, TODAY);
    assert.equal(view.autoLayout, false);
    chart.today(TODAY, minuteAt("2024-05-21"));
    assert.equal(view.horizontalViewport, null);
    const window = calendarWindow(view, { series: [], today: TODAY, horizon: minuteAt(TODAY, 900) });
    // 32 days ending on 2024-05-20 begin on 2024-04-19.
    assert.deepEqual(window, { start: "2024-04-19", end: TODAY, storedEnd: TODAY });
  });

  test("on a minute frame keeps whole minutes at both edges", () => {
    const view = fields({ interval: 1 });
    const chart = new ChartView(view);
    const base = minuteAt(TODAY, 600);
    chart.setLogical({ from: base + 0.25, to: base + 30.75 }, EARLY);
    // 30.5 minutes round to 31; the right edge is the end of the minute that holds 30.75 + 0.5.
    assert.equal(view.intradayCount, 31);
    assert.equal(view.intradayEnd, base + 32);
    const window = minuteWindow(view, { series: [], today: TODAY, horizon: base });
    assert.deepEqual(window, { start: base - 1, end: base + 32 });
  });

  test("scrolling far into the past stops with the first bar at the right edge", () => {
    const view = fields();
    const first = minuteAt("2024-05-01");
    const set = new ChartView(view).setLogical({ from: 10, to: 40 }, first);
    // 30 days wide: from = first day's index − 30 + 1.
    const firstIndex = first / 1440;
    assert.deepEqual(set, { from: firstIndex - 29, to: firstIndex + 1 });
    assert.equal(view.end, "2024-05-01");
  });

  test("previous and next move by 0.6 of the width; zoom keeps its anchor", () => {
    const view = fields();
    const chart = new ChartView(view);
    const current = { from: TODAY_INDEX - 50, to: TODAY_INDEX };
    assert.deepEqual(chart.pan(current, -1, EARLY), { from: TODAY_INDEX - 80, to: TODAY_INDEX - 30 });
    assert.deepEqual(chart.pan(current, 1, EARLY), { from: TODAY_INDEX - 20, to: TODAY_INDEX + 30 });
    // 50 bars × 1.5 = 75, anchored at the right edge.
    assert.deepEqual(chart.zoom(current, 1.5, 1, EARLY), { from: TODAY_INDEX - 75, to: TODAY_INDEX });
    assert.equal(view.span, 75);
  });
});

describe("entry points", () => {
  test("a focused day ends the window and moves the minute edge only when asked", () => {
    const view = fields({ intradayEnd: 123 });
    const chart = new ChartView(view);
    chart.showDay("2024-04-10", null);
    assert.deepEqual(
      [view.end, view.intradayEnd, view.autoLayout, view.horizontalViewport],
      ["2024-04-10", 123, false, null],
    );
    chart.showDay("2024-04-11", minuteAt("2024-04-12"));
    assert.equal(view.intradayEnd, minuteAt("2024-04-12"));
  });

  test("a followed event sits at the right edge in the default layout", () => {
    const view = fields({ interval: 60, horizontalViewport: { from: 0, to: 5 } });
    new ChartView(view).followEvent("2024-05-18", minuteAt("2024-05-18", 9 * 60 + 30), context());
    assert.deepEqual(view, {
      ...fields(),
      interval: 60,
      span: 90,
      end: "2024-05-18",
      intradayEnd: minuteAt("2024-05-18", 570) + 1,
      intradayCount: 168 * 60,
      autoRange: false,
    });
  });

  test("a test day on the day frame keeps the newest test day in view", () => {
    const view = fields();
    new ChartView(view).showTestDay(
      { date: "2024-03-01", newest: "2024-05-10" },
      { today: TODAY, nextMinute: minuteAt(TODAY, 901) },
    );
    // 2024-03-01 … 2024-05-10 is 71 days, more than 30.
    assert.deepEqual([view.end, view.span, view.autoLayout], ["2024-05-10", 71, false]);
  });

  test("a test day on a minute frame ends the window at the next midnight after the newest day", () => {
    const view = fields({ interval: 60, intradayCount: 168 * 60 });
    new ChartView(view).showTestDay(
      { date: "2024-05-19", newest: "2024-05-19" },
      { today: TODAY, nextMinute: minuteAt(TODAY, 901) },
    );
    assert.deepEqual([view.intradayEnd, view.intradayCount], [minuteAt(TODAY), 168 * 60]);
  });
});

describe("the price range", () => {
  const fitted = { low: 90, high: 110 };
  const onScreen = { low: 80, high: 120 };
  const current = { from: TODAY_INDEX - 30, to: TODAY_INDEX };
  type Step = [string, (chart: ChartView) => void];
  const navigation: Step[] = [
    ["pan", (chart) => chart.pan(current, -1, EARLY)],
    ["zoom", (chart) => chart.zoom(current, 0.65, 0.5, EARLY)],
    ["a logical view", (chart) => chart.setLogical(current, EARLY)],
    ["today", (chart) => chart.today(TODAY, minuteAt("2024-05-21"))],
    ["an interval", (chart) => chart.reset(context(), 60)],
    ["the default layout", (chart) => chart.resetLayout(context())],
  ];

  for (const [name, step] of navigation) {
    test(`a range the program froze is let go by ${name}`, () => {
      const view = fields();
      const chart = new ChartView(view);
      chart.showDay("2024-04-10", null);
      assert.deepEqual(chart.frameRange(fitted), fitted);
      assert.equal(view.autoRange, false);
      step(chart);
      assert.deepEqual([view.autoRange, view.manualPriceRange], [true, null]);
    });
  }

  for (const [name, step] of navigation.filter(([name]) => name !== "an interval")) {
    test(`the user's range stays through ${name}`, () => {
      const view = fields();
      const chart = new ChartView(view);
      chart.toggleAutoRange(onScreen);
      step(chart);
      assert.deepEqual([view.autoRange, view.manualPriceRange], [false, onScreen]);
      assert.deepEqual(chart.frameRange(fitted), onScreen);
    });
  }

  test("an event's range is let go once its impulse ends, and only once", () => {
    const view = fields();
    const chart = new ChartView(view);
    chart.followEvent(TODAY, minuteAt(TODAY, 720), context());
    assert.equal(chart.userRange, false);
    assert.equal(chart.releaseProgramRange(), true);
    assert.equal(view.autoRange, true);
    assert.equal(chart.releaseProgramRange(), false);
  });

  test("scaling a range the program froze makes it the user's", () => {
    const view = fields();
    const chart = new ChartView(view);
    chart.showDay("2024-04-10", null);
    chart.frameRange(fitted);
    assert.deepEqual(chart.userRangeFrom(onScreen), onScreen);
    assert.equal(chart.userRange, true);
    chart.today(TODAY, minuteAt("2024-05-21"));
    assert.deepEqual(view.manualPriceRange, onScreen);
    chart.toggleAutoRange(onScreen);
    assert.deepEqual([view.autoRange, view.manualPriceRange], [true, null]);
  });

  test("an automatic frame clears a kept range; a manual one without a range takes the fitted", () => {
    const view = fields({ manualPriceRange: onScreen });
    const chart = new ChartView(view);
    assert.deepEqual(chart.frameRange(fitted), fitted);
    assert.equal(view.manualPriceRange, null);
    chart.showDay(TODAY, null);
    assert.deepEqual(chart.frameRange(fitted), fitted);
    assert.deepEqual(view.manualPriceRange, fitted);
  });
});
