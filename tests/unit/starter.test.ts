import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { localDate, localTime, upsertEvent, type Journal } from "../../src/domain.js";
import { minuteOf } from "../../src/intraday.js";
import { createStarter, starterBars, starterChoice, starterKnots } from "../../src/starter.js";
import { minuteAt } from "../../src/timeline.js";
import { doc, event } from "../support/journal-fixtures.js";

const CREATED = minuteAt("2024-05-10", minuteOf("14:37"));
const SEED = 20240510;

function journal(remaining = 30, events: Record<string, unknown>[] = [], initial = 1000): Journal {
  const d = doc();
  d.settings = { ...d.settings, initial, starter: { remaining, seed: SEED, at: CREATED } };
  d.events = events;
  return d as unknown as Journal;
}

const ALL = [-1e9, 1e9] as const;

describe("starterBars", () => {
  test("a full starter at 60 minutes: 30 bars from 08:00 the day before up to 14:00, closing at the initial value", () => {
    const bars = starterBars(journal(), 60, ...ALL);
    assert.equal(bars.length, 30);
    assert.deepEqual([bars[0]!.date, bars[0]!.time], ["2024-05-09", "08:00"]);
    assert.deepEqual(
      [bars.at(-1)!.date, bars.at(-1)!.endTime, bars.at(-1)!.to],
      ["2024-05-10", "14:00", CREATED - 37],
    );
    assert.equal(bars.at(-1)!.close, 1000);
    for (const bar of bars) {
      assert.deepEqual(
        [
          bar.recorded,
          bar.synthetic,
          bar.starter,
          bar.intraday,
          bar.realDelta,
          bar.events,
          bar.title,
          bar.note,
        ],
        [false, true, true, true, 0, [], "Стартовый ритм", ""],
      );
      assert.ok(bar.high >= Math.max(bar.open, bar.close) && bar.low <= Math.min(bar.open, bar.close));
      assert.equal(bar.delta, bar.close - bar.open);
    }
    for (let i = 1; i < bars.length; i++) assert.equal(bars[i]!.open, bars[i - 1]!.close);
  });

  const counts: [string, Journal, number, number, string][] = [
    ["three used candles start at 11:00 the day before", journal(27), 60, 27, "11:00"],
    ["15 minutes give 120 bars ending at 14:30", journal(), 15, 120, "08:30"],
    ["240 minutes give 8 bars, the first clipped to the shown start", journal(), 240, 8, "04:00"],
    [
      "an earlier event moves the anchor to its interval boundary",
      journal(30, [event({ date: "2024-05-10", time: "09:20" })]),
      60,
      30,
      "03:00",
    ],
    [
      "a deleted earlier event does not",
      journal(30, [event({ date: "2024-05-10", time: "09:20", deletedAt: "2024-05-10T10:00:00.000Z" })]),
      60,
      30,
      "08:00",
    ],
  ];
  for (const [name, source, interval, count, firstTime] of counts) {
    test(name, () => {
      const bars = starterBars(source, interval, ...ALL);
      assert.equal(bars.length, count);
      assert.equal(bars[0]!.time, firstTime);
    });
  }

  test("the first 4-hour bar opens at the shown start but keeps its boundary as from", () => {
    const [first] = starterBars(journal(), 240, ...ALL);
    const shownStart = minuteAt("2024-05-09", 360);
    assert.deepEqual([first!.from, first!.to, first!.startMinute], [shownStart - 120, shownStart + 120, 240]);
    assert.equal(first!.open, 1000 * starterKnots(SEED)[0]!);
  });

  const none: [string, Journal, number, number, number][] = [
    ["calendar frames", journal(), 1440, ...ALL],
    ["a used-up starter", journal(0), 60, ...ALL],
    ["a window ending at the shown start", journal(), 60, -1e9, minuteAt("2024-05-09", 480)],
    ["a window starting at the anchor", journal(), 60, minuteAt("2024-05-10", 840), 1e9],
  ];
  for (const [name, source, interval, start, end] of none) {
    test(`no bars for ${name}`, () => assert.deepEqual(starterBars(source, interval, start, end), []));
  }

  test("no starter at all gives no bars", () => {
    assert.deepEqual(starterBars(doc() as unknown as Journal, 60, ...ALL), []);
  });

  test("a window keeps only the overlapping bars", () => {
    const bars = starterBars(journal(), 60, minuteAt("2024-05-10", 30), minuteAt("2024-05-10", 150));
    assert.deepEqual(
      bars.map((b) => b.time),
      ["00:00", "01:00", "02:00"],
    );
  });

  test("an initial value of 0 clamps the curve at 0.01 and still ends on 0", () => {
    const bars = starterBars(journal(30, [], 0), 60, ...ALL);
    assert.ok(bars.slice(0, -1).every((b) => b.low === 0.01 && b.close === 0.01));
    assert.equal(bars.at(-1)!.close, 0);
  });

  test("each new ordinary event uses up one candle; a test event uses none", () => {
    const fields = { date: "2024-05-11", time: "09:00", text: "шаг", delta: 5 };
    const afterTest = upsertEvent(journal(), { ...fields, test: true });
    assert.equal(starterBars(afterTest, 60, ...ALL).length, 30);
    const afterReal = upsertEvent(afterTest, { ...fields, time: "10:00" });
    const bars = starterBars(afterReal, 60, ...ALL);
    assert.deepEqual([bars.length, bars[0]!.time], [29, "09:00"]);
  });

  // The generator's states from seed 20240510, worked out apart from the module: state × 1664525 +
  // 1013904223 modulo 2^32, five times; knot = 0.5 + state / 2^32.
  const knot = (state: number) => 0.5 + state / 2 ** 32;
  const [k0, , k2, k3, k4] = [2125342149, 3197131872, 1945232447, 3402605714, 1456372425].map(knot) as [
    number,
    number,
    number,
    number,
    number,
  ];
  // Bar i of the full 60-minute starter opens at u = i / 30, s = 7u; smoothstep of the fraction f.
  const opens: [number, string, number][] = [
    [0, "08:00 the day before: s = 0, the first knot", 1000 * k0],
    [10, "18:00: s = 7/3, f = 1/3, smooth = 7/27", 1000 * (k2 + (k3 - k2) * (7 / 27))],
    [15, "23:00: s = 3.5, halfway between the fourth and fifth knots", 1000 * ((k3 + k4) / 2)],
  ];
  for (const [index, name, expected] of opens) {
    test(`the curve opens bar ${index} at its knots' level: ${name}`, () => {
      const open = starterBars(journal(), 60, ...ALL)[index]!.open;
      assert.ok(Math.abs(open - expected) < 1e-9, `${open} is not ${expected}`);
    });
  }
});

describe("starterKnots", () => {
  test("the classic generator: state × 1664525 + 1013904223 modulo 2^32", () => {
    let state = 0n;
    const expected = Array.from({ length: 7 }, () => {
      state = (state * 1664525n + 1013904223n) % 2n ** 32n;
      return 0.5 + Number(state) / 2 ** 32;
    });
    assert.deepEqual(starterKnots(0), [...expected, 1]);
  });

  test("seven levels between 0.5 and 1.5 and an eighth of exactly 1", () => {
    const knots = starterKnots(4294967295);
    assert.equal(knots.length, 8);
    assert.equal(knots[7], 1);
    assert.ok(knots.slice(0, 7).every((k) => k >= 0.5 && k < 1.5));
  });
});

describe("createStarter and starterChoice", () => {
  test("a new starter has 30 candles, a 32-bit seed and the current minute", () => {
    const before = minuteAt(localDate(), minuteOf(localTime()));
    const starter = createStarter();
    const after = minuteAt(localDate(), minuteOf(localTime()));
    assert.equal(starter.remaining, 30);
    assert.ok(Number.isInteger(starter.seed) && starter.seed >= 0 && starter.seed <= 4294967295);
    assert.ok(starter.at >= before && starter.at <= after);
  });

  test("the choice offers a clean chart and the recommended starter, selected", () => {
    const markup = starterChoice();
    assert.match(markup, /^<fieldset class="starter-choice"><legend>С чего начать<\/legend>/);
    assert.equal(markup.match(/name="starterMode"/g)?.length, 2);
    assert.match(markup, /value="manual">.*Чистый график.*Только твои события, с первой записи\./);
    assert.match(markup, /value="visual" checked>.*Стартовый ритм.*\(рекомендуется\)/);
    assert.match(markup, /Начало графика построено за тебя\. Эти свечи не меняют итог или историю\./);
  });
});
