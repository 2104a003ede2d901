// A quick-move press on the journal of 100 000 events, through the real commit path: the shell's
// commit (copy, the press applied, validation, price floor) and the desktop save (the graph library
// and journal store on kivo-bridge, the host's file service). Prints where a press's time goes and
// the press to the value ready for the screen, alone and for presses 0.7 s apart.
//   node build/ts/bench/quick-move.js [presses]
import { rm } from "node:fs/promises";
import { performance } from "node:perf_hooks";
import { commitJoined, type Updater } from "../src/app/commit.js";
import { createState, type AppState } from "../src/app/state.js";
import { calendarBars } from "../src/calendar-bars.js";
import { calculate, localDate, shiftDate, validateJournal, type Journal } from "../src/domain.js";
import type { DesktopApi } from "../src/desktop-api.js";
import { createFileClient } from "../src/norda-files.js";
import { assertPriceChange } from "../src/price-policy.js";
import { applyQuickMove } from "../src/quick-moves.js";
import { GraphLibrary } from "../desktop/library.js";
import { bridgeMissing, HostBridge, temporaryDataDir } from "../tests/support/host-bridge.js";
import { generator, median, modelJournalText } from "./bench-journal.js";

export const PRESS_GOAL_MS = 100;
const PRESS_GAP_MS = 700;

function timed(work: () => unknown): number {
  const started = performance.now();
  work();
  return performance.now() - started;
}

async function timedAsync(work: () => Promise<unknown>): Promise<number> {
  const started = performance.now();
  await work();
  return performance.now() - started;
}

const random = generator(5);
const press: Updater = (journal) => applyQuickMove(journal, "up", new Date(), random).journal;

/** The pure part of drawing the new value: the day candles and the bars of the visible window. */
function screenWork(journal: Journal): void {
  const today = localDate();
  calendarBars(calculate(journal), journal.settings.initial, shiftDate(today, -89), today);
}

/** Milliseconds of each step of a press's commit and save, done one by one on the same document. */
async function stepFigures(state: AppState, library: GraphLibrary): Promise<[string, number][]> {
  const latest = state.journal!;
  let copy: Journal = latest;
  let next: Journal = latest;
  const steps: [string, number][] = [
    ["copy of the latest document", timed(() => (copy = structuredClone(latest)))],
    ["the press applied (applyQuickMove)", timed(() => (next = press(copy)))],
    ["validateJournal", timed(() => validateJournal(next))],
    ["price floor (assertPriceChange)", timed(() => assertPriceChange(latest, next))],
  ];
  const save = await timedAsync(async () => {
    state.journal = await library.save(validateJournal(next), latest.revision, false);
  });
  steps.push(["save: library + store + kivo-bridge", save]);
  steps.push(["day candles and visible bars", timed(() => screenWork(state.journal!))]);
  return steps;
}

/** Press to the value ready for the screen: the commit settles, then the screen's pure work. */
async function pressToScreen(state: AppState): Promise<number> {
  return timedAsync(async () => {
    await commitJoined(press, state);
    screenWork(state.journal!);
  });
}

/** Presses `gap` ms apart, each timed from its own press to its value ready for the screen. */
async function pressesApart(state: AppState, count: number, gap: number): Promise<number[]> {
  const done: Promise<number>[] = [];
  for (let i = 0; i < count; i++) {
    if (i > 0) await new Promise((resolve) => setTimeout(resolve, gap));
    done.push(pressToScreen(state));
  }
  return Promise.all(done);
}

export interface QuickMoveFigures {
  steps: [string, number][];
  alone: number;
  apart: number[];
  /** Saves the presses 0.7 s apart took: presses made while a save runs share the next one. */
  apartSaves: number;
}

export async function quickMoveFigures(presses: number): Promise<QuickMoveFigures> {
  if (bridgeMissing) throw new Error(bridgeMissing);
  const dataDir = await temporaryDataDir();
  const bridge = HostBridge.start(dataDir);
  try {
    const library = new GraphLibrary("", validateJournal, createFileClient(bridge.invoke));
    await library.init();
    const state = createState();
    // One place left: the first press adds the 100 000th event, later ones continue it.
    const full = JSON.parse(modelJournalText()) as Journal;
    const journal = { ...full, events: full.events.slice(1) };
    const created = await library.create({ ...journal, events: [], days: [] });
    state.journal = await library.save({ ...journal, id: created.id }, created.revision, false);
    let saves = 0;
    state.bridge = {
      save: (j, expected, replace) => {
        saves += 1;
        return library.save(j, expected, replace);
      },
    } as DesktopApi;
    const steps = await stepFigures(state, library);
    const alone: number[] = [];
    for (let i = 0; i < presses; i++) alone.push(await pressToScreen(state));
    const savesBefore = saves;
    const apart = await pressesApart(state, presses, PRESS_GAP_MS);
    return { steps, alone: median(alone), apart, apartSaves: saves - savesBefore };
  } finally {
    await bridge.close();
    await rm(dataDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

export function printQuickMove(figures: QuickMoveFigures): void {
  console.log("quick-move press on 100 000 events, its steps one by one:");
  for (const [name, ms] of figures.steps) console.log(`  ${name.padEnd(38)} ${ms.toFixed(0).padStart(6)} ms`);
  const verdict = (ms: number) => (ms <= PRESS_GOAL_MS ? "within" : "OVER");
  console.log(
    `  press to value on screen, alone (median) ${figures.alone.toFixed(0).padStart(6)} ms   (goal ${PRESS_GOAL_MS} ms, ${verdict(figures.alone)})`,
  );
  const worst = Math.max(...figures.apart);
  console.log(
    `  presses ${PRESS_GAP_MS} ms apart, each: ${figures.apart.map((ms) => ms.toFixed(0)).join(", ")} ms   (goal ${PRESS_GOAL_MS} ms, ${verdict(worst)}); ${figures.apart.length} presses, ${figures.apartSaves} saves`,
  );
}

if (import.meta.url === `file://${process.argv[1]}`) {
  printQuickMove(await quickMoveFigures(Number(process.argv[2] ?? 3)));
}
