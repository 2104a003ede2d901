import assert from "node:assert/strict";
import { test } from "node:test";
import { appendFutureBars } from "../../src/chart-future.js";
import type { Bar } from "../../src/intraday.js";
import { minuteAt } from "../../src/timeline.js";

const D = "2024-05-01";
const at = (minute: number, date = D) => minuteAt(date, minute);
const last: Bar = {
  date: D,
  from: at(600),
  to: at(608),
  open: 5,
  high: 6,
  low: 4,
  close: 5.5,
  delta: 0.5,
  percent: 10,
  recorded: true,
  title: "",
  note: "",
  events: [],
};

test("the first future bar completes the forming interval and the last is cut at the viewport end", () => {
  const bars = appendFutureBars([last], at(0), at(640), at(608), 15, 1);
  assert.equal(bars[0], last);
  assert.deepEqual(
    bars.slice(1).map((b) => [b.time, b.endTime, b.from, b.to, b.startMinute, b.endMinute]),
    [
      ["10:08", "10:15", at(608), at(615), 608, 615],
      ["10:15", "10:30", at(615), at(630), 615, 630],
      ["10:30", "10:40", at(630), at(640), 630, 640],
    ],
  );
  for (const bar of bars.slice(1)) {
    assert.deepEqual(
      [bar.open, bar.high, bar.low, bar.close, bar.delta, bar.percent, bar.realDelta, bar.events],
      [5.5, 5.5, 5.5, 5.5, 0, 0, 0, []],
    );
    assert.deepEqual(
      [bar.recorded, bar.synthetic, bar.intraday, bar.future, bar.title, bar.note],
      [false, false, true, true, "", ""],
    );
  }
});

test("a viewport that ends at or before the observed end returns the bars unchanged", () => {
  const bars = [last];
  assert.equal(appendFutureBars(bars, at(0), at(608), at(608), 15, 1), bars);
});

test("without bars the fallback price is used from the viewport start", () => {
  const bars = appendFutureBars([], at(700), at(760), at(608), 60, 42);
  assert.deepEqual(
    bars.map((b) => [b.time, b.endTime, b.close]),
    [
      ["11:40", "12:00", 42],
      ["12:00", "12:40", 42],
    ],
  );
});

test("future bars cross midnight on the next day's date", () => {
  const bars = appendFutureBars([], at(0), at(90, "2024-05-02"), at(1430), 60, 1);
  assert.deepEqual(
    bars.map((b) => [b.date, b.time, b.endTime]),
    [
      [D, "23:50", "24:00"],
      ["2024-05-02", "00:00", "01:00"],
      ["2024-05-02", "01:00", "01:30"],
    ],
  );
});
