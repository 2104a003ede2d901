import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  ToolHistory,
  accumulateWheel,
  cardBox,
  cardSide,
  cardTop,
  chartZone,
  clampLogicalView,
  drawingPoint,
  elapsedText,
  magnetValue,
  maxViewBars,
  measure,
  wheelPixels,
  zoomView,
} from "../../src/chart-interaction.js";
import { timeToLogical } from "../../src/chart-navigation.js";
import { frameGeometry } from "../../src/chart-view.js";
import { minuteAt } from "../../src/timeline.js";
import { bar } from "../support/bars.js";

describe("view limits", () => {
  const interval = 60;
  const first = timeToLogical(minuteAt("2024-05-01", 600), interval);

  test("scrolling far back stops with the first bar at the right edge", () => {
    const view = clampLogicalView(
      { from: first - 5000, to: first - 4900 },
      { firstLogical: first, interval },
    );
    assert.deepEqual(view, { from: first - 99, to: first + 1 });
  });

  test("the future stays open up to 2200", () => {
    const far = clampLogicalView({ from: first + 3000, to: first + 3100 }, { firstLogical: first, interval });
    assert.deepEqual(far, { from: first + 3000, to: first + 3100 });
    const upper = minuteAt("2200-01-01") / interval;
    const beyond = clampLogicalView({ from: upper + 50, to: upper + 150 }, { firstLogical: first, interval });
    assert.deepEqual(beyond, { from: upper - 100, to: upper });
  });

  test("1900 is the lower limit even before the first bar", () => {
    const day = 1440;
    const lower = minuteAt("1900-01-01") / day;
    const view = clampLogicalView(
      { from: lower - 10, to: lower + 20 },
      { firstLogical: lower, interval: day },
    );
    assert.equal(view.from, lower);
  });

  const widest: [number, number][] = [
    [1, 2400],
    [1440, 2400],
    [43200, 1216], // 36 500 days are 1 216.7 months
    [129600, 405],
    [525600, 100],
  ];
  for (const [frame, bars] of widest) {
    test(`zooming out stops at ${bars} bars on the ${frame}-minute frame`, () => {
      assert.equal(maxViewBars(frame), bars);
      const view = zoomView({ from: 0, to: 100 }, 1000, 0.5, frame);
      assert.equal(view.to - view.from, bars);
    });
  }

  test("zooming in stops at 3 bars, anchored where asked", () => {
    const view = zoomView({ from: 0, to: 10 }, 0.01, 1, 15);
    assert.deepEqual(view, { from: 7, to: 10 });
  });
});

describe("wheel", () => {
  test("deltas turn into pixels by their mode", () => {
    assert.equal(wheelPixels(3, 0, 700), 3);
    assert.equal(wheelPixels(3, 1, 700), 120);
    assert.equal(wheelPixels(-1, 2, 700), -700);
  });

  test("a fast wheel never waits more than one clamped step", () => {
    let pending = 0;
    for (let i = 0; i < 50; i++) pending = accumulateWheel(pending, 120, 500);
    assert.equal(pending, 500);
    assert.equal(accumulateWheel(-900, -400, 1000), -1000);
    assert.equal(accumulateWheel(200, -50, 500), 150);
  });
});

describe("card", () => {
  const sides: [string, number, "left" | "right" | null, number, "left" | "right"][] = [
    ["travel to the right docks left", 1, "right", 10, "left"],
    ["travel to the left docks right", -1, "left", 900, "right"],
    ["no travel keeps the side", 0, "left", 10, "left"],
    ["first card on the right half goes left", 0, null, 600, "left"],
    ["first card on the left half goes right", 0, null, 400, "right"],
  ];
  for (const [name, travel, current, x, expected] of sides) {
    test(name, () => assert.equal(cardSide(travel, current, x, 500), expected));
  }

  test("the card stays inside the chart and off the bar and the pointer", () => {
    // No room on its own side: the other side, 14 px off the bar.
    assert.deepEqual(cardBox("left", 100, 1000, false, 800), { width: 252, left: 114, maxHeight: 218 });
    assert.deepEqual(cardBox("right", 900, 1000, true, 900), {
      width: 304,
      left: 900 - 304 - 14,
      maxHeight: 480,
    });
    // No room on either side: pressed against the right edge.
    assert.deepEqual(cardBox("right", 50, 200, false, 100), { width: 170, left: 18, maxHeight: 180 });
    // A pointer beside the bar keeps the card 14 px off the pointer too.
    assert.equal(cardBox("left", 435, 884, false, 500, 419).left, 419 - 252 - 14);
    assert.equal(cardBox("right", 435, 884, false, 500, 450).left, 450 + 14);
  });

  // A 200 px card in a chart 500 px high: 22 px down unless it lies over the bar.
  const tops: [name: string, bar: { top: number; bottom: number }, overBar: boolean, expected: number][] = [
    ["beside the bar it stays up", { top: 40, bottom: 90 }, false, 22],
    ["a bar below the card leaves it up", { top: 240, bottom: 300 }, true, 22],
    ["over a high bar it goes under it", { top: 40, bottom: 90 }, true, 90 + 14],
    ["just room under the bar: 274 + 14 + 200 = 488", { top: 10, bottom: 274 }, true, 274 + 14],
    ["no room under: 300 + 14 + 200 > 488, it stays up", { top: 150, bottom: 300 }, true, 22],
  ];
  for (const [name, bar, overBar, expected] of tops) {
    test(name, () => assert.equal(cardTop(bar, 200, 500, overBar), expected));
  }
});

describe("drawing points", () => {
  test("the magnet picks the nearest of open, high, low and close, the earlier on a tie", () => {
    const candle = { open: 10, high: 14, low: 8, close: 12 };
    assert.equal(magnetValue(candle, 13.2), 14);
    assert.equal(magnetValue(candle, 8.4), 8);
    assert.equal(magnetValue(candle, 11), 10); // open and close are both 1 away
    assert.equal(magnetValue(candle, 11.6), 12);
  });

  const bars = [0, 1, 2, 3].map((i) =>
    bar({ from: 600 + i * 60, to: 660 + i * 60, recorded: true, open: 100, high: 110, low: 90, close: 105 }),
  );
  const geometry = frameGeometry({
    elementWidth: 600,
    elementHeight: 400,
    bars,
    interval: 60,
    range: { low: 80, high: 120 },
    showVolume: false,
  });

  test("without the magnet the point takes the pointer's price and the bar's moment", () => {
    const x = geometry.x(2);
    const y = geometry.y(97.5);
    const point = drawingPoint(geometry, bars, x, y, 60, false)!;
    assert.ok(Math.abs(point.value - 97.5) < 1e-9);
    assert.equal(point.time, bars[2]!.to);
  });

  test("with the magnet it lands on a candle price", () => {
    const point = drawingPoint(geometry, bars, geometry.x(1) + 3, geometry.y(108), 60, true)!;
    assert.equal(point.value, 110);
  });

  test("zones of the chart", () => {
    const g = geometry;
    assert.equal(chartZone(g, g.left + 5, g.top + 5), "plot");
    assert.equal(chartZone(g, g.width - 10, g.top + 5), "price-scale");
    assert.equal(chartZone(g, g.left + 5, g.height - 10), "time-axis");
    assert.equal(chartZone(g, 2, g.top + 5), "outside");
  });
});

describe("measuring", () => {
  test("three hourly bars apart", () => {
    const a = { index: 4, bar: { close: 200 }, end: 6000 };
    const b = { index: 7, bar: { close: 230.456 }, end: 6180 };
    assert.deepEqual(measure(a, b), { delta: 30.46, percent: 15.23, bars: 3, elapsed: "3 ч" });
  });

  test("two days and part hours", () => {
    assert.equal(elapsedText(2880), "2.0 д");
    assert.equal(elapsedText(-2160), "1.5 д");
    assert.equal(elapsedText(90), "1.5 ч");
    assert.equal(elapsedText(0), "0 ч");
  });

  test("no percentage against a close of 0", () => {
    const m = measure({ index: 0, bar: { close: 0 }, end: 0 }, { index: 1, bar: { close: 5 }, end: 1440 });
    assert.equal(m.percent, null);
  });
});

describe("tool history", () => {
  test("keeps the last 100 snapshots", () => {
    const history = new ToolHistory<number>();
    for (let i = 1; i <= 101; i++) history.record(i);
    assert.equal(history.size, 100);
    const undone: number[] = [];
    for (let value = history.takeLast(); value !== undefined; value = history.takeLast()) undone.push(value);
    assert.equal(undone.length, 100);
    assert.equal(undone.at(0), 101);
    assert.equal(undone.at(-1), 2);
  });
});
