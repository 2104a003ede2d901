// The figures of the interface's speed goals side by side in one run, each beside its goal: reading a
// large journal (validateJournal and calculate against JSON.parse), the week frame over 36 500 days,
// and a quick-move press on 100 000 events. The host's start-up and memory figures come from
// bench/host-startup (it needs a display).
//   node build/ts/bench/speed-goals.js
import { calculate, shiftDate } from "../src/domain.js";
import { calendarBars, WEEK_FRAME } from "../src/calendar-bars.js";
import { DAYS, benchJournal, collectGarbage, median } from "./bench-journal.js";
import { modelFigures, printModel } from "./journal-model.js";
import { printQuickMove, quickMoveFigures } from "./quick-move.js";

const WEEK_GOAL_MS = 20;
const ROUNDS = 15;

function weekFrame(): { wall: number; cpu: number } {
  const journal = benchJournal();
  const series = calculate(journal);
  const last = journal.events[journal.events.length - 1]!.date;
  const first = shiftDate(last, -(DAYS - 1));
  const wall: number[] = [];
  const cpu: number[] = [];
  collectGarbage();
  for (let run = 0; run < 21; run++) {
    const started = performance.now();
    const cpuStart = process.cpuUsage();
    calendarBars(series, journal.settings.initial, first, last, WEEK_FRAME);
    const used = process.cpuUsage(cpuStart);
    cpu.push((used.user + used.system) / 1000);
    wall.push(performance.now() - started);
  }
  return { wall: median(wall), cpu: median(cpu) };
}

// The week frame first: the large journals of the model figures leave the collector busy for a while.
const week = weekFrame();
printModel(modelFigures(ROUNDS), ROUNDS);
const weekVerdict = week.cpu <= WEEK_GOAL_MS ? "within" : "OVER";
console.log(
  `calendarBars week frame over ${DAYS} days: ${week.wall.toFixed(1)} ms wall, ${week.cpu.toFixed(1)} ms CPU (goal ${WEEK_GOAL_MS} ms, ${weekVerdict} by CPU)`,
);
printQuickMove(await quickMoveFigures(3));
console.log("host start-up and idle memory: xvfb-run -a node build/ts/bench/host-startup.js");
