import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { Bar } from "../../src/intraday.js";
import { rhythmSeed } from "../../src/rhythm.js";
import { decimalText, visualCandle } from "../../src/visual-candles.js";
import { bar as flatBar } from "../support/bars.js";

const bar = (fields: Partial<Bar>): Bar => flatBar(fields, 1000);

const close = (actual: number, expected: number, name: string) =>
  assert.ok(Math.abs(actual - expected) < 1e-9, `${name}: ${actual} is not ${expected}`);

describe("rhythmSeed", () => {
  // Published 32-bit FNV-1a check values.
  const cases: [string, number][] = [
    ["", 0x811c9dc5],
    ["a", 0xe40c292c],
    ["foobar", 0xbf9cf968],
  ];
  for (const [text, seed] of cases) test(JSON.stringify(text), () => assert.equal(rhythmSeed(text), seed));
});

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

  // Worked by hand from an independent FNV-1a of the seed text (its value mod 101 gives the upper
  // share, the value shifted right by 8 bits mod 101 the lower one): tail × (0.65 + share / 100).
  const cases: { name: string; fields: Partial<Bar>; high: number; low: number }[] = [
    {
      // "2024-05-01|10:15|1000|1012.5": 969040658, shares 97 and 37; tail = max(12.5, 15) × 0.16 = 2.4.
      name: "a recorded minute bar: the range is larger than the body",
      fields: {
        recorded: true,
        intraday: true,
        time: "10:15",
        open: 1000,
        close: 1012.5,
        high: 1014,
        low: 999,
      },
      high: 1014 + 2.4 * 1.62,
      low: 999 - 2.4 * 1.02,
    },
    {
      // "2024-05-01||50|40": 523019224, shares 16 and 15; tail = 10 × 0.16 = 1.6.
      name: "a recorded day without a time: an empty time piece in the seed",
      fields: { recorded: true, open: 50, close: 40, high: 50, low: 40 },
      high: 50 + 1.6 * 0.81,
      low: 40 - 1.6 * 0.8,
    },
    {
      // "2024-05-01|08:00|1000|1000.1": 3205047892, shares 45 and 61; tail = max(0.1 × 0.16, 1000.1 × 0.0007).
      name: "a starter bar: the tail's floor of 0.07 % of its level",
      fields: {
        synthetic: true,
        starter: true,
        intraday: true,
        time: "08:00",
        open: 1000,
        close: 1000.1,
        high: 1000.1,
        low: 1000,
      },
      high: 1000.1 + 0.70007 * 1.1,
      low: 1000 - 0.70007 * 1.26,
    },
    {
      // "2024-05-01||0.02|0.011": 1431357069, shares 17 and 80; tail = 0.009 × 0.16 = 0.00144.
      name: "a positive low stops at 0.01",
      fields: { recorded: true, open: 0.02, close: 0.011, high: 0.02, low: 0.011 },
      high: 0.02 + 0.00144 * 0.82,
      low: 0.01,
    },
    {
      // "2024-05-01||-5|-4": 1867178696, shares 79 and 52; tail = 1 × 0.16.
      name: "a low under 0.01 is not clamped",
      fields: { recorded: true, open: -5, close: -4, high: -4, low: -5 },
      high: -4 + 0.16 * 1.44,
      low: -5 - 0.16 * 1.17,
    },
  ];
  for (const { name, fields, high, low } of cases) {
    test(name, () => {
      const source = bar(fields);
      const copy = visualCandle(source);
      close(copy.high, high, "high");
      close(copy.low, low, "low");
      assert.deepEqual([copy.open, copy.close, copy.decorativeExtrema], [source.open, source.close, true]);
    });
  }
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
