import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { Bar } from "../../src/intraday.js";
import {
  candlePriceRange,
  CHART_STYLES,
  chartIndexAtTime,
  chartTimeAtIndex,
  frameGeometry,
  heikinAshi,
  hitCandle,
  scalePriceRange,
  segmentDistance,
  shiftPriceRange,
  type Geometry,
} from "../../src/chart-view.js";
import { minuteAt } from "../../src/timeline.js";
import { bar as flatBar } from "../support/bars.js";

const bar = (fields: Partial<Bar>): Bar => flatBar({ recorded: true, ...fields });

test("CHART_STYLES in menu order", () => {
  assert.deepEqual(
    CHART_STYLES.map((s) => [s.id, s.name]),
    [
      ["candles", "Обычные свечи"],
      ["hollow", "Полые свечи"],
      ["heikin", "Heikin Ashi"],
      ["bars", "Бары OHLC"],
      ["baseline", "Базовая линия"],
      ["line", "Линия"],
    ],
  );
});

describe("heikinAshi", () => {
  const a = bar({ open: 10, high: 14, low: 8, close: 12 });
  const b = bar({ open: 12, high: 16, low: 11, close: 15, title: "keep" });
  const filler = bar({ recorded: false, open: 12, high: 12, low: 12, close: 12 });

  test("carries the previous smoothed bar into the next open", () => {
    const [ha, hb] = heikinAshi([a, b]);
    assert.deepEqual([ha!.open, ha!.close, ha!.high, ha!.low], [11, 11, 14, 8]);
    assert.deepEqual([hb!.open, hb!.close, hb!.high, hb!.low, hb!.title], [11, 13.5, 16, 11, "keep"]);
  });

  test("restarts after an unrecorded day, which is copied unchanged", () => {
    const [, hf, hb] = heikinAshi([a, filler, b]);
    assert.deepEqual(hf, filler);
    assert.deepEqual([hb!.open, hb!.close], [13.5, 13.5]);
  });
});

describe("segmentDistance", () => {
  const cases: [string, [number, number], [number, number], [number, number], number][] = [
    ["projection inside", [5, 3], [0, 0], [10, 0], 3],
    ["beyond the far end", [13, 4], [0, 0], [10, 0], 5],
    ["before the near end", [-3, -4], [0, 0], [10, 0], 5],
    ["a zero-length segment", [3, 4], [0, 0], [0, 0], 5],
  ];
  for (const [name, p, a, b, expected] of cases) {
    test(name, () =>
      assert.equal(
        segmentDistance({ x: p[0], y: p[1] }, { x: a[0], y: a[1] }, { x: b[0], y: b[1] }),
        expected,
      ),
    );
  }
});

describe("frameGeometry", () => {
  const bars = Array.from({ length: 10 }, (_, i) => bar({ from: 1500 + i * 15, to: 1515 + i * 15 }));
  const range = { low: 0, high: 100 };

  test("automatic layout with volume: margins, plot, capped spacing, newest bar four slots from the edge", () => {
    const g = frameGeometry({
      elementWidth: 1000,
      elementHeight: 600,
      bars,
      interval: 15,
      range,
      automatic: true,
    });
    assert.deepEqual(
      [
        g.width,
        g.height,
        g.left,
        g.right,
        g.top,
        g.bottom,
        g.pw,
        g.ph,
        g.volumePanelHeight,
        g.volumeBase,
        g.volumeTop,
      ],
      [1000, 600, 24, 76, 24, 148, 900, 428, 100, 562, 462],
    );
    assert.deepEqual([g.step, g.candleLeft, g.x(0), g.bw, g.futureSlots], [32, 476, 492, 24, 4]);
    assert.deepEqual([g.y(100), g.y(0)], [24, 452]);
    assert.deepEqual(
      g.times,
      bars.map((b) => b.to),
    );
  });

  test("without volume and below the smallest size", () => {
    const g = frameGeometry({
      elementWidth: 300,
      elementHeight: 200,
      bars,
      interval: 15,
      range,
      showVolume: false,
    });
    assert.deepEqual([g.width, g.height, g.bottom, g.volumePanelHeight, g.step], [400, 260, 42, 0, 300 / 14]);
  });

  test("a logical viewport sets the spacing and places bar 0 at its logical centre", () => {
    const g = frameGeometry({
      elementWidth: 1000,
      elementHeight: 600,
      bars,
      interval: 15,
      range,
      viewport: { from: 98, to: 118 },
    });
    assert.deepEqual([g.step, g.candleLeft, g.x(0)], [45, 114, 136.5]);
  });

  test("calendar bars end at midnight after their last day", () => {
    const weeks = [bar({ date: "2024-04-29", endDate: "2024-05-05" }), bar({ date: "2024-05-06" })];
    const g = frameGeometry({ elementWidth: 800, elementHeight: 600, bars: weeks, interval: 10080, range });
    assert.deepEqual(g.times, [minuteAt("2024-05-06"), minuteAt("2024-05-07")]);
  });
});

describe("hitCandle", () => {
  // One value unit is one pixel; bar i is centred at x = 10 i + 5.
  const geometry = {
    left: 0,
    right: 0,
    top: 0,
    bottom: 0,
    width: 1000,
    height: 1000,
    step: 10,
    candleLeft: 0,
    bw: 8,
    x: (i: number) => (i + 0.5) * 10,
    y: (v: number) => 1000 - v,
  } as Geometry;
  const tall = bar({ open: 400, close: 600, high: 650, low: 350 });
  const doji = bar({ open: 500, close: 500, high: 500, low: 500 });
  const gap = bar({ recorded: false, intraday: true, open: 500, close: 500, high: 500, low: 500 });
  const future = bar({
    recorded: false,
    intraday: true,
    future: true,
    open: 500,
    close: 500,
    high: 500,
    low: 500,
  });

  const cases: [string, Bar[], string, number, number, number, boolean, number | null][] = [
    ["a point on the body", [tall], "candles", 5, 500, 5, false, 0],
    ["two bars at the same distance: the earlier wins", [tall, tall], "candles", 10, 500, 5, false, 0],
    ["a doji's body is 2 tall with 4 extra tolerance", [doji], "candles", 5, 508, 5, false, 0],
    [
      "a tall body gets only 1 extra",
      [bar({ open: 400, close: 600, high: 600, low: 400 })],
      "candles",
      5,
      607,
      5,
      false,
      null,
    ],
    ["a gap bar is skipped", [gap], "candles", 5, 500, 5, false, null],
    ["a gap bar counts with gaps included", [gap], "candles", 5, 500, 5, true, 0],
    ["a future bar counts with gaps included", [tall, future], "candles", 15, 500, 5, true, 1],
    ["a point outside the plot", [tall], "candles", 5, 1001, 5, false, null],
    ["OHLC bars have no body to hit", [tall], "bars", 9, 500, 0, false, null],
    ["the same point hits a candle body", [tall], "candles", 9, 500, 0, false, 0],
    ["an OHLC open tick", [tall], "bars", 1.5, 600, 0, false, 0],
    [
      "a line segment goes to the horizontally nearer bar",
      [bar({ close: 500 }), bar({ close: 600 })],
      "line",
      12,
      430,
      5,
      false,
      1,
    ],
    [
      "a line point near its close",
      [bar({ close: 500 }), bar({ close: 600 })],
      "baseline",
      5,
      503,
      5,
      false,
      0,
    ],
  ];
  for (const [name, bars, style, px, py, tolerance, gaps, expected] of cases) {
    test(name, () => assert.equal(hitCandle(bars, geometry, style, px, py, tolerance, gaps), expected));
  }

  test("no geometry, no hit", () => assert.equal(hitCandle([tall], null, "candles", 5, 500), null));
});

describe("price ranges", () => {
  const fits: [string, Partial<Bar>[], [number, number]][] = [
    ["a single visible value 50", [{ low: 50, high: 50 }], [49, 51]],
    [
      "a flat series at 1000",
      [
        { low: 1000, high: 1000 },
        { low: 1000, high: 1000 },
      ],
      [995, 1005],
    ],
    [
      "6.5 % of the span on each side",
      [
        { low: 100, high: 150 },
        { low: 120, high: 200 },
      ],
      [93.5, 206.5],
    ],
    ["at least 0.005", [{ low: 1, high: 1.01 }], [0.995, 1.015]],
    [
      "non-finite values are ignored",
      [
        { low: NaN, high: Infinity },
        { low: 50, high: 50 },
      ],
      [49, 51],
    ],
    ["nothing visible", [], [-1, 1]],
  ];
  for (const [name, bars, [low, high]] of fits) {
    test(`candlePriceRange: ${name}`, () => {
      const range = candlePriceRange(bars.map(bar));
      assert.ok(
        Math.abs(range.low - low) < 1e-9 && Math.abs(range.high - high) < 1e-9,
        JSON.stringify(range),
      );
    });
  }

  const range = { low: 0, high: 100 };
  const shifts: [string, number, number, { low: number; high: number }][] = [
    ["half a plot down shows half a range higher", 214, 428, { low: 50, high: 150 }],
    ["a zero plot height leaves it", 10, 0, range],
    ["a non-finite drag leaves it", NaN, 428, range],
  ];
  for (const [name, delta, height, expected] of shifts) {
    test(`shiftPriceRange: ${name}`, () => assert.deepEqual(shiftPriceRange(range, delta, height), expected));
  }

  const scales: [string, number, number, { low: number; high: number }][] = [
    ["factor 100 scales by 20 only", 100, 0.5, { low: -950, high: 1050 }],
    ["factor 0.001 by 0.05", 0.001, 0.5, { low: 47.5, high: 52.5 }],
    ["the top as the anchor keeps the high", 2, 0, { low: -100, high: 100 }],
    ["an anchor below the plot counts as the bottom", 0.5, 7, { low: 0, high: 50 }],
    ["a factor of 0 leaves it", 0, 0.5, range],
    ["a non-finite anchor leaves it", 2, NaN, range],
  ];
  for (const [name, factor, anchor, expected] of scales) {
    test(`scalePriceRange: ${name}`, () =>
      assert.deepEqual(scalePriceRange(range, factor, anchor), expected));
  }
  test("scalePriceRange leaves an inverted range", () => {
    const inverted = { low: 5, high: 1 };
    assert.equal(scalePriceRange(inverted, 2), inverted);
  });
});

describe("bar positions and calendar minutes", () => {
  const times = [100, 110, 130];
  const indexCases: [string, readonly number[], number, number, number][] = [
    ["the first end", times, 100, 1, 0],
    ["between two ends", times, 120, 1, 1.5],
    ["before the first, by the first spacing", times, 90, 1, -1],
    ["after the last, by the last spacing", times, 150, 1, 3],
    ["one time uses the fallback step", [100], 110, 5, 2],
    ["one time with a bad fallback uses 1", [100], 103, -2, 3],
    ["no times", [], 500, 1, 0],
    ["a minute that is not a number", times, NaN, 1, 0],
  ];
  for (const [name, list, minute, fallback, expected] of indexCases) {
    test(`chartIndexAtTime: ${name}`, () => assert.equal(chartIndexAtTime(list, minute, fallback), expected));
  }

  const timeCases: [string, readonly number[], number, number, number | null][] = [
    ["index 0", times, 0, 1, 100],
    ["between two bars", times, 1.5, 1, 120],
    ["before the first", times, -1, 1, 90],
    ["after the last", times, 3, 1, 150],
    ["one time uses the fallback step", [100], 2, 5, 110],
    ["no times", [], 1, 1, null],
  ];
  for (const [name, list, index, fallback, expected] of timeCases) {
    test(`chartTimeAtIndex: ${name}`, () => assert.equal(chartTimeAtIndex(list, index, fallback), expected));
  }
});
