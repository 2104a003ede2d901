// Chart series on a journal of 100 000 events: prints the medians of the timeline (cold and warm),
// calendar bars over 36 500 days and the hit test at 2400 bars, in milliseconds.
import { performance } from "node:perf_hooks";
import { calculate, shiftDate } from "../src/domain.js";
import { calendarBars } from "../src/calendar-bars.js";
import { candlePriceRange, frameGeometry, hitCandle } from "../src/chart-view.js";
import { MAX_BARS, minuteAt, timeline } from "../src/timeline.js";
import { DAYS, EVENTS, benchJournal, collectGarbage, generator, median } from "./bench-journal.js";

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
