import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  bridgeValue,
  recordedGroups,
  rhythmAmplitude,
  rhythmBars,
  rhythmSeed,
  rhythmValue,
  type RhythmEvent,
} from "../../src/rhythm.js";

describe("rhythmSeed is 32-bit FNV-1a", () => {
  const cases: [string, string, number][] = [
    ["empty text is the offset basis", "", 0x811c9dc5],
    ["a", "a", 0xe40c292c],
    ["foobar", "foobar", 0xbf9cf968],
  ];
  for (const [name, text, expected] of cases) test(name, () => assert.equal(rhythmSeed(text), expected));

  test("an astral character enters only as its high surrogate", () => {
    assert.equal(rhythmSeed("a😀b"), rhythmSeed("a\uD83Db"));
    assert.notEqual(rhythmSeed("a😀b"), rhythmSeed("a\uDE00b"));
  });
});

describe("rhythmAmplitude", () => {
  const cases: [string, [number, number, number?], number][] = [
    ["1 % of the change per empty candle", [20, 10], 2],
    ["the sign of the impulse does not matter", [-20, 10], 2],
    ["strength 8 on 100 candles stops at half the change", [20, 100, 8], 10],
    ["strength 1 is a quarter of the default", [20, 10, 1], 0.5],
    ["a negative count gives nothing", [20, -5], 0],
    ["a negative strength gives nothing", [20, 10, -4], 0],
    ["a strength that is not a number counts as the default", [20, 10, NaN], 2],
  ];
  for (const [name, args, expected] of cases) {
    test(name, () => assert.ok(Math.abs(rhythmAmplitude(...args) - expected) < 1e-12));
  }
});

describe("rhythmValue", () => {
  const flat: [string, Parameters<typeof rhythmValue>][] = [
    ["at the start", [100, 20, 0, 60, 0, 1, 7]],
    ["at the end", [100, 20, 0, 60, 60, 1, 7]],
    ["before the start", [100, 20, 0, 60, -5, 1, 7]],
    ["an empty span", [100, 20, 60, 60, 60, 1, 7]],
    ["zero impulse", [100, 0, 0, 60, 30, 1, 7]],
    ["impulse not a number", [100, NaN, 0, 60, 30, 1, 7]],
  ];
  for (const [name, args] of flat)
    test(`returns the base ${name}`, () => assert.equal(rhythmValue(...args), 100));

  test("stays within the amplitude and moves inside the gap", () => {
    const values = Array.from({ length: 59 }, (_, i) => rhythmValue(100, 20, 0, 60, i + 1, 1, 12345));
    const bound = rhythmAmplitude(20, 60);
    assert.ok(values.every((v) => Math.abs(v - 100) <= bound));
    assert.ok(values.some((v) => v !== 100));
  });

  test("is clamped to 0.01 over a base of 0.01 or more, never over a lower base", () => {
    const clamped = Array.from({ length: 99 }, (_, i) => rhythmValue(0.01, 1000, 0, 100, i + 1, 1, 3));
    assert.ok(clamped.every((v) => v >= 0.01));
    const free = Array.from({ length: 99 }, (_, i) => rhythmValue(0.005, 1000, 0, 100, i + 1, 1, 3));
    assert.ok(free.some((v) => v < 0));
  });
});

function ev(at: number, before: number, after: number, id: string): RhythmEvent {
  return { at, before, after, delta: after - before, date: "2024-01-01", time: "10:00", id };
}

describe("recordedGroups", () => {
  test("one bucket per interval with open, close and extremes of all its events", () => {
    const groups = recordedGroups(
      [ev(550, 100, 110, "a"), ev(590, 110, 106, "b"), ev(600, 106, 90, "c")],
      60,
      10_000,
    );
    assert.equal(groups.length, 2);
    const [first, second] = groups;
    assert.deepEqual(
      [first!.start, first!.stop, first!.open, first!.close, first!.high, first!.low, first!.impulse],
      [540, 600, 100, 106, 110, 100, 4],
    );
    assert.deepEqual([second!.start, second!.open, second!.close, second!.impulse], [600, 106, 90, 16]);
    assert.equal(first!.seed, rhythmSeed("2024-01-01|10:00|b"));
  });

  test("events at or after the horizon stay out and the horizon cuts the last stop", () => {
    const groups = recordedGroups([ev(10, 1, 2, "a"), ev(70, 2, 3, "b"), ev(80, 3, 4, "c")], 60, 75);
    assert.deepEqual(
      groups.map((g) => [g.start, g.stop, g.events.length]),
      [
        [0, 60, 1],
        [60, 75, 1],
      ],
    );
  });

  test("a zero-change event keeps the previous impulse", () => {
    const groups = recordedGroups([ev(0, 100, 120, "a"), ev(60, 120, 120, "b")], 60, 1000);
    assert.equal(groups[1]!.impulse, 20);
  });

  test("negative minutes bucket on the interval multiple below", () => {
    const [group] = recordedGroups([ev(-30, 1, 2, "a")], 60, 1000);
    assert.equal(group!.start, -60);
  });

  test("a group keeps the source of an event, else the event itself", () => {
    const source = { note: "source" };
    const [group] = recordedGroups([{ ...ev(5, 1, 2, "a"), source }, ev(6, 2, 3, "b")], 60, 1000);
    assert.equal(group!.events[0], source);
    assert.equal((group!.events[1] as RhythmEvent).id, "b");
  });

  test("the seed of an absent date or id is hashed as an empty piece", () => {
    const [group] = recordedGroups([{ at: 0, before: 1, after: 2, delta: 1 }], 60, 1000);
    assert.equal(group!.seed, rhythmSeed("||"));
  });
});

describe("rhythmBars", () => {
  const groups = recordedGroups([ev(60, 100, 120, "a"), ev(300, 120, 110, "b")], 60, 480);

  test("recorded buckets keep their values and gaps return to the last close", () => {
    const bars = rhythmBars(groups, 100, 60, 0, 480, true, 4, 480);
    assert.deepEqual(
      bars.map((b) => b.from),
      [0, 60, 120, 180, 240, 300, 360, 420],
    );
    assert.deepEqual([bars[0]!.open, bars[0]!.close, bars[0]!.high], [100, 100, 100]);
    assert.deepEqual([bars[1]!.open, bars[1]!.close, bars[1]!.events.length], [100, 120, 1]);
    assert.equal(bars[2]!.open, 120);
    assert.equal(bars[4]!.close, 120);
    assert.equal(bars[7]!.close, 110);
    for (const bar of bars.slice(2, 5)) assert.ok(bar.high >= Math.max(bar.open, bar.close));
    assert.ok(bars.slice(2, 5).some((bar) => bar.high > 120 || bar.low < 120));
  });

  test("a single gap bar still has a wick from its interior samples", () => {
    const one = recordedGroups([ev(0, 100, 150, "a"), ev(120, 150, 140, "b")], 60, 240);
    const gap = rhythmBars(one, 100, 60, 0, 240)[1]!;
    assert.deepEqual([gap.open, gap.close], [150, 150]);
    assert.ok(gap.high > 150 || gap.low < 150);
  });

  test("starting in the middle finds the previous group by binary search", () => {
    const whole = rhythmBars(groups, 100, 60, 0, 480, true, 4, 480);
    assert.deepEqual(rhythmBars(groups, 100, 60, 180, 480, true, 4, 480), whole.slice(3));
  });

  test("without interpolation gaps are flat at the base", () => {
    const bars = rhythmBars(groups, 100, 60, 0, 480, false, 4, 480);
    assert.deepEqual(
      bars.filter((b) => b.events.length === 0).map((b) => [b.open, b.high, b.low, b.close]),
      [[100, 100, 100, 100], ...Array(3).fill([120, 120, 120, 120]), ...Array(2).fill([110, 110, 110, 110])],
    );
  });

  test("the last bar ends at the horizon", () => {
    const bars = rhythmBars(groups, 100, 60, 0, 450, true, 4, 450);
    assert.deepEqual([bars.at(-1)!.from, bars.at(-1)!.to, bars.at(-1)!.close], [420, 450, 110]);
  });
});

describe("bridgeValue", () => {
  const a = { t: 0, value: 100 };
  const b = { t: 100, value: 200 };
  const cases: [string, number, boolean, number][] = [
    ["before the first point", -1, true, 100],
    ["after the second point", 101, true, 200],
    ["not animated", 50, false, 100],
  ];
  for (const [name, t, animated, expected] of cases) {
    test(name, () => assert.equal(bridgeValue(a, b, t, 0, animated), expected));
  }
  test("animated stays near the straight line, within the amplitude of the change", () => {
    const value = bridgeValue(a, b, 30, 9);
    assert.ok(Math.abs(value - 130) <= rhythmAmplitude(100, 100));
  });
});
