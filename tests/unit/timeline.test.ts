import assert from "node:assert/strict";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { describe, test } from "node:test";
import { calculate, type Journal } from "../../src/domain.js";
import { calendarBars } from "../../src/calendar-bars.js";
import { rhythmAmplitude } from "../../src/rhythm.js";
import {
  candleTitle,
  dateAt,
  MAX_BARS,
  minuteAt,
  movingAverage,
  timeline,
  type Bar,
} from "../../src/timeline.js";
import { clockLabel, minuteOf } from "../../src/intraday.js";
import { day, doc, event } from "../support/journal-fixtures.js";

function journal(events: Record<string, unknown>[], settings: Record<string, unknown> = {}, days = [day()]) {
  const d = doc();
  d.settings = { ...d.settings, ...settings };
  d.events = events;
  d.days = days;
  return d as unknown as Journal;
}

const DAY = "2024-03-10";
const at = (time: string, date = DAY) => minuteAt(date, minuteOf(time));

describe("calendar minutes and clock labels", () => {
  const cases: [string, () => unknown, unknown][] = [
    ["epoch midnight", () => minuteAt("1970-01-01"), 0],
    ["next day plus 30", () => minuteAt("1970-01-02", 30), 1470],
    ["day before the epoch", () => minuteAt("1969-12-31"), -1440],
    ["minute -1 lies on 1969-12-31", () => dateAt(-1), "1969-12-31"],
    ["back and forth", () => dateAt(minuteAt("2200-12-31", 1439)), "2200-12-31"],
    ["minuteOf 23:59", () => minuteOf("23:59"), 1439],
    ["clockLabel 65", () => clockLabel(65), "01:05"],
    ["clockLabel 1440", () => clockLabel(1440), "24:00"],
  ];
  for (const [name, run, expected] of cases) test(name, () => assert.equal(run(), expected));

  test("agree with the platform's UTC calendar on every day from 1900 to 2201", () => {
    for (let ms = Date.UTC(1900, 0, 1); ms <= Date.UTC(2201, 0, 2); ms += 86_400_000) {
      const date = new Date(ms).toISOString().slice(0, 10);
      assert.equal(minuteAt(date), ms / 60000, date);
      assert.equal(dateAt(ms / 60000 + 1439), date, date);
    }
  });
});

describe("timeline", () => {
  const oneEvent = calculate(journal([event({ id: "a", date: DAY, time: "10:20", delta: 20 })]));
  const observedEnd = at("16:00");

  test("a bucket with an event shows its own before and after, and the gap returns to it", () => {
    const bars = timeline(oneEvent, 1000, 15, at("00:00"), observedEnd);
    assert.equal(bars[0]!.time, "10:15");
    assert.equal(bars[0]!.endTime, "10:30");
    assert.equal(bars[0]!.open, 1000);
    assert.equal(bars[0]!.close, 1020);
    assert.equal(bars[0]!.recorded, true);
    assert.equal(bars[0]!.realDelta, 20);
    const gaps = bars.slice(1);
    assert.ok(gaps.some((bar) => bar.high > 1020) && gaps.some((bar) => bar.low < 1020));
    assert.equal(gaps.at(-1)!.close, 1020);
    assert.equal(gaps.at(-1)!.to, observedEnd);
    for (const bar of gaps) {
      assert.equal(bar.recorded, false);
      assert.equal(bar.synthetic, true);
      // Bounded by the last real change: 1 % per gap candle, at most half.
      const bound = rhythmAmplitude(20, gaps.length);
      assert.ok(bar.high - 1020 <= bound && 1020 - bar.low <= bound, `${bar.time}`);
    }
  });

  test("with interpolation off every gap is flat at the last close and not synthetic", () => {
    const bars = timeline(oneEvent, 1000, 15, at("00:00"), observedEnd, false);
    for (const bar of bars.slice(1)) {
      assert.deepEqual(
        [bar.open, bar.high, bar.low, bar.close, bar.synthetic],
        [1020, 1020, 1020, 1020, false],
      );
    }
  });

  test("events in one hour form one bar with extremes over every before and after", () => {
    const series = calculate(
      journal([
        event({ id: "a", date: DAY, time: "09:10", delta: 10, order: 0 }),
        event({ id: "b", date: DAY, time: "09:50", delta: -4, order: 1 }),
      ]),
    );
    const [bar] = timeline(series, 1000, 60, at("09:00"), at("12:00"));
    assert.deepEqual(
      [bar!.time, bar!.open, bar!.close, bar!.high, bar!.low, bar!.events.map((e) => e.id)],
      ["09:00", 1000, 1006, 1010, 1000, ["a", "b"]],
    );
    assert.equal(bar!.delta, 6);
    assert.equal(bar!.percent, 0.6);
  });

  test("a zero-change event keeps the impulse of the change before it", () => {
    const events = [
      event({ id: "a", date: DAY, time: "09:00", delta: 20, order: 0 }),
      event({ id: "b", date: DAY, time: "10:00", delta: 0, order: 1 }),
    ];
    const bars = timeline(calculate(journal(events)), 1000, 60, at("09:00"), at("20:00"));
    const after = bars.slice(2);
    assert.ok(
      after.some((bar) => bar.high !== 1020 || bar.low !== 1020),
      "the gap still moves",
    );
  });

  test("the curve stays at 0.01 or above over a base of 0.01 and is not clamped over a negative base", () => {
    const low = calculate(journal([event({ id: "a", date: DAY, time: "09:00", delta: -999.99 })]));
    for (const bar of timeline(low, 1000, 1, at("09:00"), at("12:00"))) assert.ok(bar.low >= 0.01);
    const negative = calculate(journal([event({ id: "a", date: DAY, time: "09:00", delta: -1010 })]));
    const lows = timeline(negative, 1000, 1, at("09:00"), at("12:00")).map((bar) => bar.low);
    assert.ok(Math.min(...lows) < -10);
  });

  test("a window of 10000 one-minute bars returns the last 2400 up to its end", () => {
    const series = calculate(journal([event({ id: "a", date: "2024-03-01", time: "00:00" })]));
    const end = at("12:00");
    const bars = timeline(series, 1000, 1, end - 10000, end);
    assert.equal(bars.length, MAX_BARS);
    assert.equal(bars.at(-1)!.to, end);
    assert.equal(bars[0]!.from, end - MAX_BARS);
  });

  test("an end inside a bucket still gives at most MAX_BARS bars", () => {
    const series = calculate(journal([event({ id: "a", date: "2023-01-01", time: "00:00" })]));
    const end = at("12:07");
    const bars = timeline(series, 1000, 15, end - 15 * 5000, end);
    assert.equal(bars.length, MAX_BARS);
    assert.equal(bars.at(-1)!.to, end);
    assert.equal(bars.at(-1)!.endTime, "12:07");
  });

  test("bars end at midnight as 24:00 and the forming bar stops at the observed end", () => {
    const bars = timeline(oneEvent, 1000, 240, at("00:00"), at("04:30", "2024-03-11"));
    const evening = bars.find((bar) => bar.time === "20:00")!;
    assert.equal(evening.endTime, "24:00");
    assert.equal(evening.endMinute, 1440);
    assert.deepEqual(
      [bars.at(-1)!.date, bars.at(-1)!.time, bars.at(-1)!.endTime],
      ["2024-03-11", "04:00", "04:30"],
    );
  });

  test("dates before 1970 bucket on interval multiples of negative minutes", () => {
    const series = calculate(journal([event({ id: "a", date: "1960-05-05", time: "07:50" })]));
    const bars = timeline(series, 1000, 60, minuteAt("1960-05-05"), minuteAt("1960-05-05", 600));
    assert.ok(bars[0]!.from! < 0 && bars[0]!.from! % 60 === 0);
    assert.deepEqual([bars[0]!.date, bars[0]!.time, bars[0]!.recorded], ["1960-05-05", "07:00", true]);
  });

  test("minute bars carry the title of their day and an empty note", () => {
    const series = calculate(
      journal([event({ id: "a", date: DAY, time: "23:00" })], {}, [day({ date: DAY, title: "Переезд" })]),
    );
    const bars = timeline(series, 1000, 60, at("23:00"), at("02:00", "2024-03-11"));
    assert.deepEqual(
      bars.map((bar) => [bar.date, bar.title, bar.note]),
      [
        [DAY, "Переезд", ""],
        ["2024-03-11", "", ""],
        ["2024-03-11", "", ""],
      ],
    );
  });

  const empty: [string, () => Bar[]][] = [
    ["an empty window", () => timeline(oneEvent, 1000, 15, observedEnd, observedEnd)],
    [
      "a window that the observed end cuts off",
      () => timeline(oneEvent, 1000, 15, at("12:00"), at("13:00"), true, at("11:00")),
    ],
    ["a journal without events", () => timeline(calculate(journal([])), 1000, 15, 0, observedEnd)],
    ["a window ending at the first event", () => timeline(oneEvent, 1000, 15, at("08:00"), at("10:20"))],
  ];
  for (const [name, run] of empty) test(`no bars for ${name}`, () => assert.deepEqual(run(), []));

  test("an interval outside the minute frames fails plainly", () => {
    for (const interval of [2, 1440, 0]) {
      assert.throws(() => timeline(oneEvent, 1000, interval, 0, observedEnd), {
        message: "Unsupported interval",
      });
    }
  });

  test("a pan under the same observed end and a new observed end both match a fresh series", () => {
    const source = journal([
      event({ id: "a", date: DAY, time: "10:20", delta: 20, order: 0 }),
      event({ id: "b", date: DAY, time: "13:05", unit: "percent", delta: -3, order: 1 }),
    ]);
    const series = calculate(source);
    timeline(series, 1000, 5, at("09:00"), at("12:00"), true, observedEnd);
    const panned = timeline(series, 1000, 5, at("11:00"), at("14:00"), true, observedEnd);
    assert.deepEqual(
      panned,
      timeline(calculate(source), 1000, 5, at("11:00"), at("14:00"), true, observedEnd),
    );
    const ticked = timeline(series, 1000, 5, at("11:00"), at("17:00"), true, at("16:01"));
    assert.equal(ticked.at(-1)!.to, at("16:01"));
    assert.deepEqual(
      ticked,
      timeline(calculate(source), 1000, 5, at("11:00"), at("17:00"), true, at("16:01")),
    );
  });

  test("a run of pans, zooms and jumps on one series gives the bars of a fresh series each time", () => {
    const source = journal(
      [
        event({ id: "a", date: DAY, time: "10:20", delta: 20, order: 0 }),
        event({ id: "b", date: DAY, time: "13:05", unit: "percent", delta: -3, order: 1 }),
        event({ id: "c", date: "2024-03-11", time: "08:42", delta: 7, order: 2 }),
      ],
      {},
      [day(), day({ date: "2024-03-11" })],
    );
    const series = calculate(source);
    const end = at("20:00", "2024-03-11");
    // [interval, start, end, interpolate]
    const windows: [number, number, number, boolean][] = [
      [5, at("09:00"), at("12:00"), true],
      [5, at("09:20"), at("12:20"), true], // pan right
      [5, at("08:30"), at("09:20"), true], // the warm-up bars just before it
      [5, at("09:25"), at("12:25"), true], // pan right again
      [5, at("08:40"), at("11:40"), true], // pan left
      [5, at("08:40"), at("11:43"), true], // an end inside a bucket
      [5, at("08:00"), at("13:07"), true], // zoom out on both sides of a partial last bar
      [5, at("10:00"), at("10:30"), true], // zoom in
      [5, at("23:00"), at("09:00", "2024-03-11"), true], // a jump past midnight, no overlap
      [15, at("23:00"), at("09:00", "2024-03-11"), true], // another interval
      [15, at("23:00"), at("09:00", "2024-03-11"), false], // interpolation off
      [1, at("10:00"), at("10:00", "2024-03-11"), true], // more than 2 400 one-minute bars
    ];
    for (const [interval, from, to, interpolate] of windows) {
      assert.deepEqual(
        timeline(series, 1000, interval, from, to, interpolate, end),
        timeline(calculate(source), 1000, interval, from, to, interpolate, end),
        `${interval} min ${from}..${to}`,
      );
    }
  });
});

test("a series' history index does not keep the series alive", async () => {
  setFlagsFromString("--expose-gc");
  const collectGarbage = runInNewContext("gc") as () => void;
  const source = journal([event({ id: "a", date: DAY, time: "10:20" })]);
  const track = (): WeakRef<object> => {
    const series = calculate(source);
    assert.ok(timeline(series, 1000, 15, at("10:00"), at("12:00")).length > 0);
    return new WeakRef(series);
  };
  const released = track();
  // A weak reference made in this turn holds its target until the turn ends.
  await new Promise((done) => setImmediate(done));
  collectGarbage();
  assert.equal(released.deref(), undefined);
});

describe("candleTitle", () => {
  const bar = (fields: Partial<Bar>): Bar => ({
    date: "",
    open: 100,
    high: 100,
    low: 100,
    close: 100,
    delta: 1,
    percent: 1,
    recorded: true,
    title: "",
    note: "",
    events: [],
    ...fields,
  });
  // The seed over date and time: "" gives 0, "a" gives 97 (entry 7), "ab" gives 97 × 31 + 98 (entry 5).
  const cases: [string, Partial<Bar>, string][] = [
    ["own title wins", { title: "Свадьба", delta: 0 }, "Свадьба"],
    ["rhythm gap", { recorded: false, synthetic: true }, "Промежутки"],
    ["flat empty bar", { recorded: false }, "Без новых записей"],
    ["recorded without change", { delta: 0 }, "На своей отметке"],
    ["null percent counts as tier 0", { percent: null }, "Маленький шажок"],
    ["tier 0 boundary is below 0.3", { percent: 0.29 }, "Маленький шажок"],
    ["0.3 is tier 1", { percent: 0.3 }, "Набирая высоту"],
    ["tier 2", { percent: 2 }, "Уверенный разгон"],
    ["tier 3", { percent: 6.99 }, "Сильный пробой вверх"],
    ["tier 4", { percent: 7 }, "Своя луна"],
    ["down tier 4", { delta: -1, percent: -40 }, "Чёрный день графика"],
    ["down tier 1 at entry 7", { date: "a", delta: -1, percent: -0.5 }, "Под давлением"],
    ["date and time both feed the seed", { date: "a", time: "b", percent: 0 }, "Плюс без спешки"],
  ];
  for (const [name, fields, expected] of cases)
    test(name, () => assert.equal(candleTitle(bar(fields)), expected));
});

describe("movingAverage", () => {
  const closes = (...values: number[]) => values.map((close) => ({ close }) as Bar);
  const cases: [string, Bar[], number, (number | null)[]][] = [
    ["three bars with length 14", closes(1, 2, 3), 14, [null, null, null]],
    ["length 2", closes(1, 2, 3, 4), 2, [null, 1.5, 2.5, 3.5]],
    ["length 1", closes(5, 7), 1, [5, 7]],
  ];
  for (const [name, bars, length, expected] of cases) {
    test(name, () => assert.deepEqual(movingAverage(bars, length), expected));
  }
});

// A small journal in points whose values are worked out by hand: 1000 → 1012.5 (e-1) → 1009.5 (e-2)
// → 1049.5 (e-3) → 1042 (e-4). With the rhythm off every gap is flat at the last close.
describe("bars of a small journal worked out by hand at minute and calendar frames", () => {
  const series = calculate(
    journal(
      [
        event({ id: "e-1", date: "2024-02-27", time: "08:15", delta: 12.5, order: 0 }),
        event({ id: "e-2", date: "2024-02-27", time: "08:40", delta: -3, order: 1 }),
        event({ id: "e-3", date: "2024-02-29", time: "21:05", delta: 40, order: 0 }),
        event({ id: "e-4", date: "2024-03-01", time: "00:00", delta: -7.5, order: 0 }),
      ],
      {},
      [day({ id: "d-1", date: "2024-02-29", title: "Високосный" })],
    ),
  );
  // [date, time or end date, open, high, low, close, event ids]
  type Row = [string, string, number, number, number, number, string[]];
  const row = (bar: Bar): Row => [
    bar.date,
    bar.time ?? bar.endDate ?? "",
    bar.open,
    bar.high,
    bar.low,
    bar.close,
    bar.events.map((e) => e.id),
  ];
  const minutes = (interval: number, from: [string, string], to: [string, string]) =>
    timeline(series, 1000, interval, at(from[1], from[0]), at(to[1], to[0]), false).map(row);
  const calendar = (interval: number, from: string, to: string) =>
    calendarBars(series, 1000, from, to, interval).map(row);

  const cases: [string, () => Row[], Row[]][] = [
    [
      "15 minutes start at the first event's bucket; each event bar opens at the value before it",
      () => minutes(15, ["2024-02-27", "08:00"], ["2024-02-27", "09:00"]),
      [
        ["2024-02-27", "08:15", 1000, 1012.5, 1000, 1012.5, ["e-1"]],
        ["2024-02-27", "08:30", 1012.5, 1012.5, 1009.5, 1009.5, ["e-2"]],
        ["2024-02-27", "08:45", 1009.5, 1009.5, 1009.5, 1009.5, []],
      ],
    ],
    [
      "one hour holds both morning events with the extremes of their path",
      () => minutes(60, ["2024-02-27", "08:00"], ["2024-02-27", "10:00"]),
      [
        ["2024-02-27", "08:00", 1000, 1012.5, 1000, 1009.5, ["e-1", "e-2"]],
        ["2024-02-27", "09:00", 1009.5, 1009.5, 1009.5, 1009.5, []],
      ],
    ],
    [
      "hours across midnight: the event at 00:00 opens the next day's first bar",
      () => minutes(60, ["2024-02-29", "20:00"], ["2024-03-01", "02:00"]),
      [
        ["2024-02-29", "20:00", 1009.5, 1009.5, 1009.5, 1009.5, []],
        ["2024-02-29", "21:00", 1009.5, 1049.5, 1009.5, 1049.5, ["e-3"]],
        ["2024-02-29", "22:00", 1049.5, 1049.5, 1049.5, 1049.5, []],
        ["2024-02-29", "23:00", 1049.5, 1049.5, 1049.5, 1049.5, []],
        ["2024-03-01", "00:00", 1049.5, 1049.5, 1042, 1042, ["e-4"]],
        ["2024-03-01", "01:00", 1042, 1042, 1042, 1042, []],
      ],
    ],
    [
      "days: flat filler days carry the running value, the initial one before the first",
      () => calendar(1440, "2024-02-26", "2024-03-02"),
      [
        ["2024-02-26", "", 1000, 1000, 1000, 1000, []],
        ["2024-02-27", "", 1000, 1012.5, 1000, 1009.5, ["e-1", "e-2"]],
        ["2024-02-28", "", 1009.5, 1009.5, 1009.5, 1009.5, []],
        ["2024-02-29", "", 1009.5, 1049.5, 1009.5, 1049.5, ["e-3"]],
        ["2024-03-01", "", 1049.5, 1049.5, 1042, 1042, ["e-4"]],
        ["2024-03-02", "", 1042, 1042, 1042, 1042, []],
      ],
    ],
    [
      "weeks start on Monday and end on Sunday, the last one at the end date",
      () => calendar(10080, "2024-02-28", "2024-03-06"),
      [
        ["2024-02-26", "2024-03-03", 1000, 1049.5, 1000, 1042, ["e-1", "e-2", "e-3", "e-4"]],
        ["2024-03-04", "2024-03-06", 1042, 1042, 1042, 1042, []],
      ],
    ],
    [
      "months follow the calendar: February of a leap year ends on the 29th",
      () => calendar(43200, "2024-02-10", "2024-03-31"),
      [
        ["2024-02-01", "2024-02-29", 1000, 1049.5, 1000, 1049.5, ["e-1", "e-2", "e-3"]],
        ["2024-03-01", "2024-03-31", 1049.5, 1049.5, 1042, 1042, ["e-4"]],
      ],
    ],
  ];
  for (const [name, run, expected] of cases) test(name, () => assert.deepEqual(run(), expected));

  test("a calendar bar's change and percent are against its own open, rounded to cents", () => {
    const [february, march] = calendarBars(series, 1000, "2024-02-01", "2024-03-31", 43200);
    // 49.5 / 1000 = 4.95 %; -7.5 / 1049.5 = -0.7146… %.
    assert.deepEqual(
      [february!.delta, february!.percent, march!.delta, march!.percent],
      [49.5, 4.95, -7.5, -0.71],
    );
    assert.deepEqual([february!.recorded, march!.recorded, february!.aggregate], [true, true, true]);
  });
});
