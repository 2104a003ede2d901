import assert from "node:assert/strict";
import { test } from "node:test";
import { mergeColumns } from "../../src/app/chart-canvas.js";
import type { Geometry } from "../../src/chart-view.js";
import type { Bar } from "../../src/intraday.js";

function bar(open: number, close: number, high: number, low: number, flags: Partial<Bar> = {}): Bar {
  const base = { date: "2024-05-20", open, close, high, low, delta: close - open, percent: null };
  return { ...base, recorded: false, title: "", note: "", events: [], from: 0, to: 1, ...flags };
}

// Bars 0.4 units apart from x = 10.2: at ratio 1 the columns are 10 | 10 10 11 | 11 | 12 …
const geometry = { x: (i: number) => 10.2 + i * 0.4 } as Geometry;

test("bars sharing a device-pixel column merge: first open, last close, widest range, activity and softness", () => {
  const bars = [
    bar(10, 11, 12, 9, { recorded: true }), // x 10.2
    bar(11, 13, 14, 10, { synthetic: true }), // x 10.6
    bar(13, 12, 13.5, 8), // x 11.0
    bar(12, 15, 16, 12, { recorded: true }), // x 11.4
    bar(15, 14, 15, 13), // x 11.8
  ];
  assert.deepEqual(mergeColumns(bars, geometry, 1), [
    { index: 10, open: 10, close: 13, high: 14, low: 9, previousClose: 10, active: true, soft: false },
    { index: 11, open: 13, close: 14, high: 16, low: 8, previousClose: 13, active: true, soft: false },
  ]);
  // At ratio 2 the device pixels are half as wide: 20 | 21 | 22 | 22 | 23.
  const dense = mergeColumns(bars, geometry, 2);
  assert.deepEqual(
    dense.map((c) => [c.index, c.open, c.close, c.previousClose, c.active, c.soft]),
    [
      [20, 10, 11, 10, true, false],
      [21, 11, 13, 11, true, true],
      [22, 13, 15, 13, true, false],
      [23, 15, 14, 15, false, true],
    ],
  );
});

test("calendar bars are never soft and an empty stretch stays inactive", () => {
  const calendar = [bar(5, 5, 5, 5, { from: undefined }), bar(5, 5, 5, 5, { from: undefined })];
  assert.deepEqual(
    mergeColumns(calendar, { x: () => 3 } as unknown as Geometry, 1).map((c) => [c.active, c.soft]),
    [[false, false]],
  );
});
