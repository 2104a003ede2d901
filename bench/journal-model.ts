// Prints the cost of reading a large journal: JSON.parse of its text, validateJournal and calculate,
// and the ratios of the last two to the parse. Usage: node build/ts/bench/journal-model.js [runs]
import { calculate, shiftDate, validateJournal } from "../src/domain.js";

const EVENTS = 100_000;
const DAYS = 20_000;
const SPAN_DAYS = 3653;
const START = "2015-01-01";

function generatedJournalText(): string {
  const stamp = "2024-01-01T09:00:00.000Z";
  const orders = new Map<string, number>();
  const events = [];
  for (let i = 0; i < EVENTS; i++) {
    const date = shiftDate(START, (i * 7919) % SPAN_DAYS);
    const order = orders.get(date) ?? 0;
    orders.set(date, order + 1);
    const hour = String(i % 24).padStart(2, "0");
    const minute = String((i * 13) % 60).padStart(2, "0");
    events.push({
      id: `event-${i.toString(16).padStart(8, "0")}`,
      date,
      createdAt: stamp,
      updatedAt: stamp,
      deletedAt: null,
      time: `${hour}:${minute}`,
      order,
      text: `Event number ${i} of the generated journal`,
      delta: i % 5 === 0 ? ((i % 7) - 3) * 0.5 : ((i % 11) - 5) * 1.25,
      unit: i % 5 === 0 ? "percent" : "points",
    });
  }
  const days = [];
  for (let i = 0; i < DAYS; i++) {
    const date = shiftDate(START, i % SPAN_DAYS);
    const deletedAt = i < SPAN_DAYS ? null : stamp;
    days.push({
      id: `day-${i}`,
      date,
      createdAt: stamp,
      updatedAt: stamp,
      deletedAt,
      title: `Day ${i}`,
      note: "A note.",
    });
  }
  const settings = {
    name: "Bench",
    initial: 100000,
    theme: "dark",
    reducedMotion: false,
    interpolate: true,
    timeZone: "UTC",
  };
  return JSON.stringify({
    schemaVersion: 2,
    id: "bench",
    revision: 1,
    createdAt: stamp,
    updatedAt: stamp,
    settings,
    events,
    days,
  });
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function timed<T>(work: () => T): [number, T] {
  const start = performance.now();
  const result = work();
  return [performance.now() - start, result];
}

const runs = Number(process.argv[2] ?? 9);
const text = generatedJournalText();
const parse: number[] = [];
const validate: number[] = [];
const calc: number[] = [];
for (let run = 0; run < runs; run++) {
  const [parseMs, parsed] = timed(() => JSON.parse(text));
  const [validateMs, journal] = timed(() => validateJournal(parsed));
  const [calculateMs] = timed(() => calculate(journal));
  parse.push(parseMs);
  validate.push(validateMs);
  calc.push(calculateMs);
}
const p = median(parse);
const v = median(validate);
const c = median(calc);
console.log(
  `journal: ${EVENTS} events, ${DAYS} day records, ${(text.length / 1048576).toFixed(1)} MiB, median of ${runs}`,
);
console.log(`JSON.parse        ${p.toFixed(1)} ms`);
console.log(`validateJournal   ${v.toFixed(1)} ms   ${(v / p).toFixed(2)}x parse (target <= 3)`);
console.log(`calculate         ${c.toFixed(1)} ms   ${(c / p).toFixed(2)}x parse (target <= 1.0)`);
