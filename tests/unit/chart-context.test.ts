import assert from "node:assert/strict";
import { test } from "node:test";
import { momentRun } from "../../src/chart-context.js";
import type { Bar } from "../../src/intraday.js";
import { bar } from "../support/bars.js";

const bars = [
  bar({ intraday: true, starter: true, synthetic: true }),
  bar({ intraday: true, recorded: true }),
  bar({ intraday: true, synthetic: true }),
  bar({ intraday: true, synthetic: false }),
  bar({ intraday: true, recorded: true }),
  bar({ intraday: true, synthetic: true }),
  bar({ intraday: true, future: true }),
  bar({ intraday: true, future: true }),
];

const cases: [string, readonly Bar[], number, [number, number]][] = [
  ["a recorded bar stands alone", bars, 1, [1, 1]],
  ["a gap between two recorded bars is the whole gap", bars, 2, [2, 3]],
  ["a gap runs into the future bars", bars, 7, [5, 7]],
  ["a starter bar is an empty moment", bars, 0, [0, 0]],
  ["a calendar filler day is not a minute bar", [bar({}), bar({})], 1, [1, 1]],
];
for (const [name, list, index, expected] of cases)
  test(name, () => assert.deepEqual(momentRun(list, index), expected));
