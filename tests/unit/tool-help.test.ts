import assert from "node:assert/strict";
import { test } from "node:test";
import { tipPosition } from "../../src/tool-help.js";

// A 1000 × 800 window and a 200 × 50 tip. Rail tips go 12 right of the element at its top; others
// 10 above, centred, or 10 below when the top would come within 8 of the edge; then clamped to
// 8 … window − tip − 8 on both axes.
const WINDOW = { width: 1000, height: 800 };
const TIP = { width: 200, height: 50 };
const box = (left: number, top: number, width = 100, height = 30) => ({
  left,
  top,
  right: left + width,
  bottom: top + height,
  width,
});

const cases: [
  string,
  ReturnType<typeof box>,
  boolean,
  { width: number; height: number },
  [number, number],
][] = [
  ["a rail button: 50 + 12 right, at its top", box(10, 100, 40, 40), true, TIP, [62, 100]],
  ["centred above: 450 − 100, 300 − 10 − 50", box(400, 300), false, TIP, [350, 240]],
  ["above exactly at the edge: 68 − 60 = 8 stays above", box(400, 68), false, TIP, [350, 8]],
  ["near the top: 40 − 60 < 8, so below at 70 + 10", box(400, 40), false, TIP, [350, 80]],
  ["past the right edge: 970 − 100 clamps to 1000 − 200 − 8", box(950, 300, 40), false, TIP, [792, 240]],
  ["past the left edge: 20 − 100 clamps to 8", box(0, 300, 40), false, TIP, [8, 240]],
  ["a rail button near the bottom: 780 clamps to 800 − 50 − 8", box(10, 780, 40, 20), true, TIP, [62, 742]],
  [
    "a tip wider than the window keeps 8 from the left",
    box(400, 300),
    false,
    { width: 1200, height: 50 },
    [8, 240],
  ],
];
for (const [name, element, inRail, size, [left, top]] of cases) {
  test(name, () => assert.deepEqual(tipPosition(element, size, inRail, WINDOW), { left, top }));
}
