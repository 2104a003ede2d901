// A quick-move press on the journal of 100 000 events as the person sees it: the built interface in
// headless Chromium on the desktop bridge, whose graph library runs in the page and stores through
// the real kivo-bridge file service. Each press is a real mouse click; its time runs from the click
// event's own time stamp to the first frame painted after the overview shows the new value. Presses
// come one at a time (each after the saves settle) and 0.7 s apart (while earlier saves run); the
// saves they took are counted at the file service.
//   node build/ts/bench/quick-move.js [presses] [events, 100 000 unless given for a quick check]
import { performance } from "node:perf_hooks";
import type { Page } from "playwright-core";
import { type Journal } from "../src/domain.js";
import { gotoShell, openShell, servePage } from "../tests/e2e/shell-page.js";
import { EVENTS, median, modelJournalText, percentile } from "./bench-journal.js";

type ShellModule = typeof import("../src/app/index.js");

export const PRESS_GOAL_MS = 100;
const began = performance.now();
const progress = (step: string) =>
  console.error(`  … ${step} (${((performance.now() - began) / 1000).toFixed(0)} s)`);
const PRESS_GAP_MS = 700;

declare global {
  interface Window {
    pressTimes?: number[];
  }
}

/**
 * Installed in the page: each click on the up button records, from the click's time stamp, the time
 * to the first paint after the overview's value text differs from the one shown at the click.
 */
function recordPresses(): void {
  const times: number[] = [];
  window.pressTimes = times;
  const shown = () => document.querySelector(".overview .main-value")?.textContent ?? "";
  const afterPaint = (done: () => void) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = done;
    requestAnimationFrame(() => channel.port2.postMessage(null));
  };
  document.addEventListener(
    "click",
    (event) => {
      if (!(event.target instanceof Element) || !event.target.closest("#quick-move-up")) return;
      const before = shown();
      const started = event.timeStamp;
      const check = () => {
        if (shown() === before) afterPaint(check);
        else afterPaint(() => times.push(performance.now() - started));
      };
      afterPaint(check);
    },
    true,
  );
}

/** The 100 000-event model journal with one place left, stored through the page's own bridge. */
async function storeModelJournal(page: Page, events: number): Promise<void> {
  const full = JSON.parse(modelJournalText()) as Journal;
  full.events = full.events.slice(0, events);
  // Motion off: the value's text is final the moment it is drawn, so the figure has no animation in it.
  const journal = {
    ...full,
    events: full.events.slice(1),
    settings: { ...full.settings, reducedMotion: true },
  };
  await page.evaluate(async (document) => {
    const created = await window.desktop!.createGraph({ ...document, events: [], days: [] });
    await window.desktop!.save({ ...document, id: created.id }, created.revision, false);
  }, journal);
}

async function clickTimes(page: Page, presses: number, gap: number | null): Promise<number[]> {
  const box = (await page.locator("#quick-move-up").boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.evaluate(() => (window.pressTimes!.length = 0));
  for (let i = 0; i < presses; i++) {
    if (gap === null) await settled(page);
    const clicked = page.mouse.click(x, y);
    if (gap !== null) await new Promise((resolve) => setTimeout(resolve, gap));
    await clicked;
  }
  await page.waitForFunction((count) => window.pressTimes!.length >= count, presses, { timeout: 600_000 });
  await settled(page);
  return page.evaluate(() => window.pressTimes!.slice());
}

async function settled(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    await shell.flushSaves();
  });
}

export interface QuickMoveFigures {
  alone: number[];
  apart: number[];
  /** Saves the presses 0.7 s apart took: presses made while a save runs share the next one. */
  apartSaves: number;
  stored: number;
}

const storedChanges = (page: Page) =>
  page.evaluate(async () => ((await import("/app.js" as string)) as ShellModule).state.contentEpoch);

export async function quickMoveFigures(presses: number, events = EVENTS): Promise<QuickMoveFigures> {
  const served = await servePage();
  try {
    const { page, context } = await openShell(served, null, { width: 1600, height: 1000 });
    await gotoShell(page, served.url);
    progress("page open");
    await storeModelJournal(page, events);
    progress("journal stored");
    await page.reload();
    await page.waitForSelector("#quick-move-up", { timeout: 300_000 });
    await page.evaluate(recordPresses);
    progress("journal shown");
    const alone = await clickTimes(page, presses, null);
    progress("presses one at a time");
    const savesBefore = await storedChanges(page);
    const apart = await clickTimes(page, presses, PRESS_GAP_MS);
    const apartSaves = (await storedChanges(page)) - savesBefore;
    progress(`presses 0.7 s apart; last message: ${await page.textContent("#toast")}`);
    const stored = await page.evaluate(async () => {
      const loaded = await window.desktop!.load();
      return loaded.journal!.events.filter((event) => event.deletedAt === null).length;
    });
    await context.close();
    return { alone, apart, apartSaves, stored };
  } finally {
    await served.close();
  }
}

function spread(times: number[]): string {
  const verdict = percentile(times, 0.95) <= PRESS_GOAL_MS ? "within" : "OVER";
  return `median ${median(times).toFixed(0).padStart(6)} ms, p95 ${percentile(times, 0.95).toFixed(0).padStart(6)} ms   (goal ${PRESS_GOAL_MS} ms, ${verdict})`;
}

export function printQuickMove(figures: QuickMoveFigures): void {
  console.log(
    "quick-move press on 100 000 events, click to the new value painted (Chromium, browser bridge):",
  );
  console.log(`  one at a time            ${spread(figures.alone)}`);
  console.log(`  ${PRESS_GAP_MS} ms apart             ${spread(figures.apart)}`);
  console.log(
    `  ${figures.apart.length} presses ${PRESS_GAP_MS} ms apart took ${figures.apartSaves} saves (${(figures.apartSaves / figures.apart.length).toFixed(2)} per press); ${figures.stored} live events stored`,
  );
}

if (import.meta.url === `file://${process.argv[1]}`) {
  printQuickMove(await quickMoveFigures(Number(process.argv[2] ?? 5), Number(process.argv[3] ?? EVENTS)));
}
