// Prints the cost of reading a large journal: JSON.parse of its text, validateJournal and calculate,
// and the ratios of the last two to the parse, beside their goals. The three alternate within each
// round and are timed in process CPU time, so that the ratios hold on a loaded machine.
//   node build/ts/bench/journal-model.js [rounds]
import { calculate, validateJournal } from "../src/domain.js";
import { EVENTS, MODEL_DAY_RECORDS, median, modelJournalText } from "./bench-journal.js";

export const VALIDATE_GOAL = 1.5;
export const CALCULATE_GOAL = 0.75;

export interface ModelFigures {
  megabytes: number;
  parse: number;
  validate: number;
  calculate: number;
}

function cpuMs(work: () => unknown): number {
  const start = process.cpuUsage();
  work();
  const used = process.cpuUsage(start);
  return (used.user + used.system) / 1000;
}

export function modelFigures(rounds: number): ModelFigures {
  const text = modelJournalText();
  const parse: number[] = [];
  const validate: number[] = [];
  const calc: number[] = [];
  for (let round = 0; round < rounds; round++) {
    let parsed: unknown;
    let journal = undefined as unknown as ReturnType<typeof validateJournal>;
    parse.push(cpuMs(() => (parsed = JSON.parse(text))));
    validate.push(cpuMs(() => (journal = validateJournal(parsed))));
    calc.push(cpuMs(() => calculate(journal)));
  }
  return {
    megabytes: text.length / 1048576,
    parse: median(parse),
    validate: median(validate),
    calculate: median(calc),
  };
}

function verdict(value: number, goal: number): string {
  return `goal at most ${goal}x, ${value <= goal ? "within" : "OVER"}`;
}

export function printModel(f: ModelFigures, rounds: number): void {
  console.log(
    `journal: ${EVENTS} events, ${MODEL_DAY_RECORDS} day records, ${f.megabytes.toFixed(1)} MiB; CPU ms, median of ${rounds}`,
  );
  console.log(`  JSON.parse        ${f.parse.toFixed(1)} ms`);
  const v = f.validate / f.parse;
  const c = f.calculate / f.parse;
  console.log(
    `  validateJournal   ${f.validate.toFixed(1)} ms   ${v.toFixed(2)}x parse (${verdict(v, VALIDATE_GOAL)})`,
  );
  console.log(
    `  calculate         ${f.calculate.toFixed(1)} ms   ${c.toFixed(2)}x parse (${verdict(c, CALCULATE_GOAL)})`,
  );
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const rounds = Number(process.argv[2] ?? 15);
  printModel(modelFigures(rounds), rounds);
}
