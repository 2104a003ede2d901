import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { calculate, type DayCandle, type Journal } from "../../src/domain.js";
import { intraday } from "../../src/intraday.js";
import { day, doc, event } from "../support/journal-fixtures.js";

function dayOf(events: Record<string, unknown>[], title = ""): DayCandle {
  const d = doc();
  d.events = events;
  d.days = title ? [day({ date: "2024-01-01", title })] : [];
  return calculate(d as unknown as Journal)[0]!;
}

describe("intraday", () => {
  const candle = dayOf(
    [
      event({ id: "a", time: "09:10", delta: 10, order: 0 }),
      event({ id: "b", time: "09:50", delta: -4, order: 1 }),
    ],
    "День",
  );

  test("bars in minutes of the day, an hour bucket holding both events", () => {
    const bars = intraday(candle, 60, { until: 720 });
    assert.equal(bars.length, 12);
    const nine = bars[9]!;
    assert.deepEqual(
      [nine.time, nine.endTime, nine.startMinute, nine.endMinute, nine.open, nine.close, nine.high, nine.low],
      ["09:00", "10:00", 540, 600, 1000, 1006, 1010, 1000],
    );
    assert.deepEqual([nine.recorded, nine.realDelta, nine.title, nine.note], [true, 6, "День", ""]);
    assert.equal(nine.from, undefined);
    assert.deepEqual([bars[0]!.open, bars[0]!.close], [1000, 1000]);
    assert.equal(bars.at(-1)!.close, 1006);
  });

  test("until is floored, clamped to a day and raised past the last event", () => {
    const cases: [number, number][] = [
      [0, 591],
      [100.9, 591],
      [700.5, 700],
      [5000, 1440],
    ];
    for (const [until, end] of cases)
      assert.equal(intraday(candle, 1, { until }).at(-1)!.endMinute, end, `${until}`);
  });

  test("an empty day has bars only with visualEmpty and interpolation both on", () => {
    const empty = dayOf([], "Только заметка");
    assert.deepEqual(intraday(empty, 60), []);
    assert.deepEqual(intraday(empty, 60, { visualEmpty: true, interpolate: false }), []);
    const bars = intraday(empty, 60, { visualEmpty: true, until: 180 });
    assert.deepEqual(
      bars.map((b) => [b.time, b.open, b.close, b.synthetic]),
      [
        ["00:00", 1000, 1000, true],
        ["01:00", 1000, 1000, true],
        ["02:00", 1000, 1000, true],
      ],
    );
  });

  test("an interval outside the minute frames fails plainly", () => {
    assert.throws(() => intraday(candle, 30), { message: "Unsupported interval" });
  });
});
