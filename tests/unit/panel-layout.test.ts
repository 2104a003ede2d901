import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  draggedLayout,
  isWideWorkspace,
  keyedLayout,
  panelBounds,
  parsePanelLayout,
  restoredLayout,
  shownLayout,
  type PanelLayout,
} from "../../src/panel-layout.js";

const DEFAULTS: PanelLayout = { height: 220, above: false, sideWidth: 310 };
/** A roomy workspace: strip up to 420, day panel up to 520. */
const ROOMY = panelBounds(1600, 1000);

describe("parsePanelLayout", () => {
  const cases: [string, unknown, PanelLayout][] = [
    ["nothing stored", null, DEFAULTS],
    ["not an object", "220", DEFAULTS],
    ["an array", [300, true, 400], DEFAULTS],
    ["in range", { height: 300, above: true, sideWidth: 400 }, { height: 300, above: true, sideWidth: 400 }],
    [
      "too tall and too wide",
      { height: 1000, sideWidth: 900 },
      { height: 420, above: false, sideWidth: 520 },
    ],
    ["too small", { height: 10, sideWidth: -5 }, { height: 130, above: false, sideWidth: 240 }],
    ["not numbers", { height: "300", sideWidth: null }, DEFAULTS],
    ["not finite", { height: Infinity, sideWidth: NaN }, DEFAULTS],
    ["above only when exactly true", { above: "true" }, DEFAULTS],
    ["above as 1", { above: 1 }, DEFAULTS],
  ];
  for (const [name, stored, expected] of cases) {
    test(name, () => assert.deepEqual(parsePanelLayout(stored), expected));
  }
});

describe("panelBounds", () => {
  const cases: [number, number, { maxHeight: number; maxWidth: number }][] = [
    [1600, 1000, { maxHeight: 420, maxWidth: 520 }],
    // 720 - 365 = 355; 1000 - 540 = 460.
    [1000, 720, { maxHeight: 355, maxWidth: 460 }],
    // A short, narrow workspace still keeps the smallest panels.
    [700, 400, { maxHeight: 130, maxWidth: 240 }],
  ];
  for (const [width, height, expected] of cases) {
    test(`${width} x ${height}`, () =>
      assert.deepEqual(panelBounds(width, height), {
        minHeight: 130,
        minWidth: 240,
        ...expected,
      }));
  }
});

test("the workspace is wide from 1000 x 720 on", () => {
  assert.equal(isWideWorkspace(1000, 720), true);
  assert.equal(isWideWorkspace(999, 720), false);
  assert.equal(isWideWorkspace(1000, 719), false);
});

test("a short window caps what is shown, not what is stored", () => {
  const stored = parsePanelLayout({ height: 1000, sideWidth: 500 });
  assert.equal(stored.height, 420);
  const shown = shownLayout(stored, panelBounds(700, 400));
  assert.deepEqual(shown, { height: 130, above: false, sideWidth: 240 });
  assert.equal(stored.height, 420);
});

describe("draggedLayout", () => {
  const cases: [string, PanelLayout, "strip" | "side" | "corner", number, number, PanelLayout][] = [
    ["strip below, dragged up grows", DEFAULTS, "strip", 0, -50, { ...DEFAULTS, height: 270 }],
    ["strip below, dragged down shrinks", DEFAULTS, "strip", 30, 40, { ...DEFAULTS, height: 180 }],
    [
      "strip above, dragged down grows",
      { ...DEFAULTS, above: true },
      "strip",
      0,
      50,
      { ...DEFAULTS, above: true, height: 270 },
    ],
    ["day panel dragged left grows", DEFAULTS, "side", -60, 25, { ...DEFAULTS, sideWidth: 370 }],
    ["day panel dragged right shrinks", DEFAULTS, "side", 40, 0, { ...DEFAULTS, sideWidth: 270 }],
    ["the corner changes both", DEFAULTS, "corner", -10, -10, { ...DEFAULTS, height: 230, sideWidth: 320 }],
    ["held within the maxima", DEFAULTS, "corner", -900, -900, { ...DEFAULTS, height: 420, sideWidth: 520 }],
    ["held within the minima", DEFAULTS, "corner", 900, 900, { ...DEFAULTS, height: 130, sideWidth: 240 }],
  ];
  for (const [name, start, resizer, dx, dy, expected] of cases) {
    test(name, () => assert.deepEqual(draggedLayout(start, resizer, dx, dy, ROOMY), expected));
  }

  test("starts from the shown size and keeps the stored size it does not drag", () => {
    const stored: PanelLayout = { height: 400, above: false, sideWidth: 500 };
    // 1000 x 720: the strip shows 355 and the panel 460.
    const next = draggedLayout(stored, "strip", 0, 15, panelBounds(1000, 720));
    assert.deepEqual(next, { height: 340, above: false, sideWidth: 500 });
  });
});

describe("keyedLayout", () => {
  const above = { ...DEFAULTS, above: true };
  const cases: [string, PanelLayout, "strip" | "side", string, PanelLayout | null][] = [
    ["ArrowUp grows a strip below", DEFAULTS, "strip", "ArrowUp", { ...DEFAULTS, height: 240 }],
    ["ArrowDown shrinks a strip below", DEFAULTS, "strip", "ArrowDown", { ...DEFAULTS, height: 200 }],
    ["ArrowUp shrinks a strip above", above, "strip", "ArrowUp", { ...above, height: 200 }],
    ["ArrowDown grows a strip above", above, "strip", "ArrowDown", { ...above, height: 240 }],
    ["Home restores the strip", { ...DEFAULTS, height: 400 }, "strip", "Home", DEFAULTS],
    ["ArrowLeft widens the day panel", DEFAULTS, "side", "ArrowLeft", { ...DEFAULTS, sideWidth: 330 }],
    ["ArrowRight narrows the day panel", DEFAULTS, "side", "ArrowRight", { ...DEFAULTS, sideWidth: 290 }],
    ["Home restores the day panel", { ...DEFAULTS, sideWidth: 500 }, "side", "Home", DEFAULTS],
    [
      "no growth past the maximum",
      { ...DEFAULTS, height: 420 },
      "strip",
      "ArrowUp",
      { ...DEFAULTS, height: 420 },
    ],
    [
      "no shrinking past the minimum",
      { ...DEFAULTS, sideWidth: 240 },
      "side",
      "ArrowRight",
      { ...DEFAULTS, sideWidth: 240 },
    ],
    ["sideways keys do nothing on the strip", DEFAULTS, "strip", "ArrowLeft", null],
    ["vertical keys do nothing on the day separator", DEFAULTS, "side", "ArrowUp", null],
  ];
  for (const [name, stored, resizer, key, expected] of cases) {
    test(name, () => assert.deepEqual(keyedLayout(stored, resizer, key, ROOMY), expected));
  }
});

test("a double click restores the width, on the strip's separator the height too", () => {
  const changed: PanelLayout = { height: 400, above: true, sideWidth: 480 };
  assert.deepEqual(restoredLayout(changed, "side"), { height: 400, above: true, sideWidth: 310 });
  assert.deepEqual(restoredLayout(changed, "strip"), { height: 220, above: true, sideWidth: 310 });
});
