// Chart series on a journal of 100 000 events: prints the medians of the timeline (cold and warm),
// calendar bars over 36 500 days and the hit test at 2400 bars, in milliseconds.
import { performance } from "node:perf_hooks";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { calculate, shiftDate, type Journal, type JournalEvent } from "../src/domain.js";
import { calendarBars } from "../src/calendar-bars.js";
import { candlePriceRange, frameGeometry, hitCandle } from "../src/chart-view.js";
import { MAX_BARS, minuteAt, timeline } from "../src/timeline.js";

// Collecting the previous run's garbage first keeps one run's figure its own.
setFlagsFromString("--expose-gc");
const collectGarbage = runInNewContext("gc") as () => void;

const EVENTS = 100_000;
const DAYS = 36_500;
const FIRST_DAY = "1925-01-01";
const STAMP = "2024-01-01T00:00:00.000Z";

function generator(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

/** 100 000 events spread over the last 36 500 days, a few per active day. */
function benchJournal(): Journal {
  const random = generator(7);
  const events: JournalEvent[] = [];
  const perDay = new Map<string, number>();
  for (let i = 0; i < EVENTS; i++) {
    const date = shiftDate(FIRST_DAY, Math.floor((i / EVENTS) * DAYS));
    const order = perDay.get(date) ?? 0;
    perDay.set(date, order + 1);
    const minute = Math.floor(random() * 1440);
    const percent = random() < 0.3;
    events.push({
      id: `event-${i}`,
      date,
      createdAt: STAMP,
      updatedAt: STAMP,
      deletedAt: null,
      time: `${pad2(Math.floor(minute / 60))}:${pad2(minute % 60)}`,
      order,
      text: "event",
      delta: percent ? Math.round((random() - 0.48) * 400) / 100 : Math.round((random() - 0.48) * 2000) / 100,
      unit: percent ? "percent" : "points",
    });
  }
  return {
    schemaVersion: 2,
    id: "bench",
    revision: 0,
    createdAt: STAMP,
    updatedAt: STAMP,
    settings: {
      name: "Bench",
      initial: 1000,
      theme: "dark",
      reducedMotion: false,
      interpolate: true,
      timeZone: "UTC",
    },
    events,
    days: [],
  };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

interface Sample {
  wall: number;
  cpu: number;
}

/** Wall time, and the process's CPU time, which other load on a shared machine inflates less. */
function time(run: () => unknown): Sample {
  const cpuStart = process.cpuUsage();
  const start = performance.now();
  run();
  const wall = performance.now() - start;
  const cpu = process.cpuUsage(cpuStart);
  return { wall, cpu: (cpu.user + cpu.system) / 1000 };
}

function print(name: string, samples: Sample[], target: number, perCall = 1): void {
  const wall = median(samples.map((s) => s.wall)) / perCall;
  const cpu = median(samples.map((s) => s.cpu)) / perCall;
  const verdict = wall <= target ? "within" : "OVER";
  const figures = `${wall.toFixed(3).padStart(9)} ms wall ${cpu.toFixed(3).padStart(9)} ms cpu`;
  console.log(`${name.padEnd(42)} ${figures}   (target ${target} ms, ${verdict})`);
}

const journal = benchJournal();
const lastDate = journal.events[journal.events.length - 1]!.date;
const observedEnd = minuteAt(lastDate, 1439);
const COLD_RUNS = 9;
const WARM_RUNS = 41;

console.log(`journal: ${EVENTS} events over ${DAYS} days, last day ${lastDate}`);

for (const interval of [1, 15, 240]) {
  const span = interval * MAX_BARS;
  const cold: Sample[] = [];
  for (let run = 0; run < COLD_RUNS; run++) {
    const series = calculate(journal);
    collectGarbage();
    cold.push(
      time(() => timeline(series, 1000, interval, observedEnd - span, observedEnd, true, observedEnd)),
    );
  }
  const series = calculate(journal);
  timeline(series, 1000, interval, observedEnd - span, observedEnd, true, observedEnd);
  collectGarbage();
  const warm: Sample[] = [];
  for (let run = 0; run < WARM_RUNS; run++) {
    const end = observedEnd - (run % 20) * interval * 37;
    warm.push(time(() => timeline(series, 1000, interval, end - span, end, true, observedEnd)));
  }
  print(`timeline ${interval} min, 2400 bars, cold`, cold, 150);
  print(`timeline ${interval} min, 2400 bars, warm pan`, warm, 2);
}

const series = calculate(journal);
collectGarbage();
const startDate = shiftDate(lastDate, -(DAYS - 1));
for (const [name, interval] of [
  ["day", 1440],
  ["week", 10080],
] as const) {
  const runs: Sample[] = [];
  for (let run = 0; run < 21; run++) {
    runs.push(time(() => calendarBars(series, 1000, startDate, lastDate, interval)));
  }
  print(`calendarBars ${DAYS} days, ${name} frame`, runs, 20);
}

const bars = timeline(series, 1000, 1, observedEnd - MAX_BARS, observedEnd, true, observedEnd);
const geometry = frameGeometry({
  elementWidth: 1600,
  elementHeight: 900,
  bars,
  interval: 1,
  range: candlePriceRange(bars),
});
const random = generator(11);
const CALLS = 2000;
const batches: Sample[] = [];
for (let batch = 0; batch < 21; batch++) {
  const points = Array.from({ length: CALLS }, () => [
    geometry.left + random() * geometry.pw,
    geometry.top + random() * geometry.ph,
  ]);
  batches.push(
    time(() => points.forEach(([px, py]) => hitCandle(bars, geometry, "candles", px!, py!, 12, true))),
  );
}
print(`hitCandle at ${bars.length} bars, per call`, batches, 0.05, CALLS);
