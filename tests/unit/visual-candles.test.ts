import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { Bar } from "../../src/intraday.js";
import { rhythmSeed } from "../../src/rhythm.js";
import { decimalText, visualCandle } from "../../src/visual-candles.js";
import { bar as flatBar } from "../support/bars.js";

const bar = (fields: Partial<Bar>): Bar => flatBar(fields, 1000);

function spread(seed: number, tail: number): [number, number] {
  return [tail * (0.65 + (seed % 101) / 100), tail * (0.65 + ((seed >>> 8) % 101) / 100)];
}

describe("visualCandle", () => {
  test("a flat empty calendar day and a future bar come back untouched", () => {
    for (const source of [bar({}), bar({ intraday: true, future: true, synthetic: false })]) {
      assert.equal(visualCandle(source), source);
    }
  });

  test("a rhythm gap bar is marked without changing its values", () => {
    const gap = bar({ intraday: true, synthetic: true, high: 1003, low: 998 });
    const copy = visualCandle(gap);
    assert.notEqual(copy, gap);
    assert.deepEqual(copy, { ...gap, decorativeExtrema: true });
  });

  test("a recorded minute bar gets wicks from the seed of date, time, open and close", () => {
    const source = bar({
      recorded: true,
      intraday: true,
      synthetic: true,
      time: "10:15",
      open: 1000,
      close: 1012.5,
      high: 1014,
      low: 999,
    });
    const [upper, lower] = spread(rhythmSeed("2024-05-01|10:15|1000|1012.5"), 15 * 0.16);
    const copy = visualCandle(source);
    assert.equal(copy.high, 1014 + upper);
    assert.equal(copy.low, 999 - lower);
    assert.equal(copy.decorativeExtrema, true);
    assert.deepEqual([copy.open, copy.close], [1000, 1012.5]);
  });

  test("a recorded day without time uses an empty time piece and the body when it is larger", () => {
    const source = bar({ recorded: true, open: 50, close: 40, high: 50, low: 40 });
    const [upper, lower] = spread(rhythmSeed("2024-05-01||50|40"), 10 * 0.16);
    const copy = visualCandle(source);
    assert.deepEqual([copy.high, copy.low], [50 + upper, 40 - lower]);
  });

  test("a starter bar's tail has a floor of 0.07 % of its level", () => {
    const source = bar({
      synthetic: true,
      starter: true,
      intraday: true,
      time: "08:00",
      open: 1000,
      close: 1000.1,
      high: 1000.1,
      low: 1000,
    });
    const [upper] = spread(rhythmSeed("2024-05-01|08:00|1000|1000.1"), 1000.1 * 0.0007);
    assert.equal(visualCandle(source).high, 1000.1 + upper);
  });

  test("a positive low never drops below 0.01; a low below 0.01 is not clamped", () => {
    const tiny = visualCandle(bar({ recorded: true, open: 0.02, close: 0.011, high: 0.02, low: 0.011 }));
    assert.equal(tiny.low, 0.01);
    const negative = visualCandle(bar({ recorded: true, open: -5, close: -4, high: -4, low: -5 }));
    assert.ok(negative.low < -5);
  });
});

describe("decimalText", () => {
  const cases: [number, string][] = [
    [1000, "1000"],
    [1012.5, "1012.5"],
    [0.1 + 0.2, "0.30000000000000004"],
    [-0, "0"],
    [1e-7, "0.0000001"],
    [-1.5e-7, "-0.00000015"],
    [1e21, "1000000000000000000000"],
    [1.25e22, "12500000000000000000000"],
  ];
  for (const [n, expected] of cases) test(`${n}`, () => assert.equal(decimalText(n), expected));
});
