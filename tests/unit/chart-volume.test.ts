import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { ComputedEvent } from "../../src/domain.js";
import type { Bar } from "../../src/intraday.js";
import { chartVolume, eventVolume, volumeTone } from "../../src/chart-volume.js";
import { bar as flatBar, changes } from "../support/bars.js";

const bar = (from: number, events: ComputedEvent[] = []): Bar =>
  flatBar({ from, events, recorded: events.length > 0 });

describe("eventVolume", () => {
  const cases: [string, ComputedEvent[], number][] = [
    ["absolute changes in cents", changes(0.1, -0.2), 0.3],
    ["deleted events are left out", changes(3, [40, "2024-05-02T00:00:00.000Z"]), 3],
    ["changes that are not finite are left out", changes(2, NaN, Infinity), 2],
    ["no events", [], 0],
  ];
  for (const [name, events, expected] of cases) test(name, () => assert.equal(eventVolume(events), expected));
});

describe("chartVolume", () => {
  const bars = [
    bar(0),
    bar(15, changes(12)),
    bar(30),
    bar(45, changes(-2)),
    ...[60, 75, 90, 105, 120, 135].map((f) => bar(f)),
  ];
  const columns = chartVolume(bars, 100);

  test("real volume is linear: 12 against 2 stands six to one, the peak at 68 %", () => {
    assert.equal(columns[1]!.height, 68);
    assert.ok(Math.abs(columns[1]!.height / columns[3]!.height - 6) < 1e-12);
    assert.deepEqual([columns[1]!.count, columns[1]!.value, columns[1]!.decorative], [1, 12, false]);
  });

  test("empty bars are decorative: a soft shoulder beside real volume, else a jittered floor", () => {
    for (const column of [columns[0]!, columns[2]!, ...columns.slice(4)]) {
      assert.deepEqual([column.count, column.value, column.decorative], [0, 0, true]);
      assert.ok(column.height >= 4.5);
    }
    // Right beside the peak: at least 0.62 × 0.75 of it.
    assert.ok(columns[0]!.height >= 68 * 0.62 * 0.75);
    const far = columns.at(-1)!;
    assert.ok(far.height <= 11, "five bars from any real volume only the floor remains");
  });

  test("without any real volume every column is a floor between 4.5 % and 11 %", () => {
    for (const column of chartVolume([bar(0), bar(15)], 70))
      assert.ok(column.height >= 3.15 && column.height <= 7.7);
  });

  test("the same bars always give the same heights", () => assert.deepEqual(chartVolume(bars, 100), columns));
});

describe("volumeTone", () => {
  const cases: [number, number, string][] = [
    [5, -1, "down"],
    [0, -1, "down"],
    [5, 1, "up"],
    [0, 0, "up"],
    [5, 0, "muted"],
  ];
  for (const [value, direction, expected] of cases) {
    test(`value ${value}, direction ${direction}`, () =>
      assert.equal(volumeTone(value, direction), expected));
  }
});
