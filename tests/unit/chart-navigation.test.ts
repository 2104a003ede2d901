import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  captureLogicalRange,
  logicalToTime,
  panLogicalRange,
  timeToLogical,
  zoomLogicalRange,
} from "../../src/chart-navigation.js";
import { minuteAt } from "../../src/timeline.js";

describe("logical coordinates", () => {
  const cases: [string, number, number, number][] = [
    ["minute frames divide by the interval", minuteAt("2024-05-01", 45), 15, minuteAt("2024-05-01", 45) / 15],
    ["the week frame too", minuteAt("2024-05-06"), 10080, minuteAt("2024-05-06") / 10080],
    ["the 16th of a 30-day month is half way", minuteAt("2024-04-16"), 43200, 2024 * 12 + 3 + 0.5],
    ["a quarter is three months per unit", minuteAt("2024-04-01"), 129600, (2024 * 12 + 3) / 3],
    ["a year is twelve months per unit", minuteAt("2024-01-01"), 525600, 2024],
    ["before 1970 too", minuteAt("1960-07-01"), 43200, 1960 * 12 + 6],
  ];
  for (const [name, minute, interval, expected] of cases) {
    test(name, () => assert.ok(Math.abs(timeToLogical(minute, interval) - expected) < 1e-9));
  }

  test("a quarter bar spans exactly one logical unit", () => {
    const span =
      timeToLogical(minuteAt("2024-07-01"), 129600) - timeToLogical(minuteAt("2024-04-01"), 129600);
    assert.equal(span, 1);
  });

  test("logicalToTime returns the minute it came from", () => {
    for (const interval of [1, 240, 1440, 43200, 129600, 525600]) {
      for (const minute of [
        minuteAt("2024-02-29", 1000),
        minuteAt("1931-11-30", 7),
        minuteAt("2200-12-31", 1439),
      ]) {
        assert.ok(
          Math.abs(logicalToTime(timeToLogical(minute, interval), interval) - minute) < 1e-4,
          `${interval}`,
        );
      }
    }
  });
});

describe("pan, zoom and capture", () => {
  test("dragging right by a tenth of the plot shows a tenth of the range earlier", () => {
    assert.deepEqual(panLogicalRange({ from: 0, to: 100 }, 50, 500), { from: -10, to: 90 });
  });

  const zooms: [string, number, number, { from: number; to: number }][] = [
    ["halving around the centre", 0.5, 0.5, { from: 25, to: 75 }],
    ["never fewer than 3 bars", 0.001, 0.5, { from: 48.5, to: 51.5 }],
    ["never more than 2400 bars", 100, 0.5, { from: -1150, to: 1250 }],
    ["the left edge as the anchor stays put", 2, 0, { from: 0, to: 200 }],
    ["an anchor beyond the right edge counts as the right edge", 0.5, 3, { from: 50, to: 100 }],
  ];
  for (const [name, factor, anchor, expected] of zooms) {
    test(name, () => assert.deepEqual(zoomLogicalRange({ from: 0, to: 100 }, factor, anchor), expected));
  }

  test("the logical point under the anchor stays in place", () => {
    const range = { from: 10, to: 90 };
    const zoomed = zoomLogicalRange(range, 0.37, 0.3);
    assert.ok(Math.abs(zoomed.from + (zoomed.to - zoomed.from) * 0.3 - (10 + 80 * 0.3)) < 1e-12);
  });

  test("capture puts the first bar's centre at its x", () => {
    assert.deepEqual(captureLogicalRange(10.5, 124, 24, 500, 10), { from: 0.5, to: 50.5 });
  });
});
