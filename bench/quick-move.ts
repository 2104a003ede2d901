// A quick-move press on the journal of 100 000 events as the person sees it: the built interface in
// headless Chromium on the desktop bridge, whose graph library runs in the page and stores through
// the real kivo-bridge file service (the browser bridge, the page's own database, when kivo-bridge
// is not built or "browser" is asked for). Each press is a real mouse click; its time runs from the
// click event's own time stamp to the first frame painted after the overview shows the new value,
// split at the end of the press's own work (applied, checked and drawn). Presses come one at a time
// (each after the saves settle) and 0.7 s apart (while earlier saves run); the saves they took are
// counted by the commit queue.
//   node build/ts/bench/quick-move.js [presses] [events, 100 000 unless given] [desktop|browser]
import { rm } from "node:fs/promises";
import { performance } from "node:perf_hooks";
import type { Page } from "playwright-core";
import { bridgeMissing, HostBridge, temporaryDataDir } from "../tests/support/host-bridge.js";
import { gotoShell, onDesktopHost, openShell, servePage, type CommandHost } from "../tests/e2e/shell-page.js";
import { EVENTS, median, percentile, pressJournal } from "./bench-journal.js";

type ShellModule = typeof import("../src/app/index.js");

export const PRESS_GOAL_MS = 100;
const began = performance.now();
const progress = (step: string) =>
  console.error(`  … ${step} (${((performance.now() - began) / 1000).toFixed(0)} s)`);
const PRESS_GAP_MS = 700;

export type BridgeKind = "desktop" | "browser";

/** A press: click to paint, and click to the end of the press's own work (the mark it leaves). */
interface PressTime {
  total: number;
  work: number;
}

declare global {
  interface Window {
    pressTimes?: PressTime[];
  }
}

/**
 * Installed in the page: each click on the up button records, from the click's time stamp, the time
 * to the end of the first paint of a frame whose overview value differs from the one shown at the
 * click, and the time to the press's "kivo:press-drawn" mark.
 */
function recordPresses(): void {
  const times: PressTime[] = [];
  window.pressTimes = times;
  const drawnAfter = (start: number) =>
    performance.getEntriesByName("kivo:press-drawn").find((mark) => mark.startTime >= start)?.startTime ??
    Number.NaN;
  const shown = () => document.querySelector(".overview .main-value")?.textContent ?? "";
  // Whether the frame about to be painted shows a change, told just after that paint.
  const nextPaint = (changed: () => boolean, done: (shows: boolean) => void) => {
    const channel = new MessageChannel();
    requestAnimationFrame(() => {
      const shows = changed();
      channel.port1.onmessage = () => done(shows);
      channel.port2.postMessage(null);
    });
  };
  document.addEventListener(
    "click",
    (event) => {
      if (!(event.target instanceof Element) || !event.target.closest("#quick-move-up")) return;
      const before = shown();
      const started = event.timeStamp;
      const check = (shows: boolean) => {
        if (!shows) return nextPaint(() => shown() !== before, check);
        times.push({ total: performance.now() - started, work: drawnAfter(started) - started });
      };
      nextPaint(() => shown() !== before, check);
    },
    true,
  );
}

/** The journal for the presses, stored through the page's own bridge. */
async function storeModelJournal(page: Page, events: number): Promise<void> {
  const journal = pressJournal(events);
  await page.evaluate(async (document) => {
    const created = await window.desktop!.createGraph({ ...document, events: [], days: [] });
    await window.desktop!.save({ ...document, id: created.id }, created.revision, false);
  }, journal);
}

async function clickTimes(page: Page, presses: number, gap: number | null): Promise<PressTime[]> {
  const box = (await page.locator("#quick-move-up").boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.evaluate(() => {
    window.pressTimes!.length = 0;
    performance.clearMarks("kivo:press-drawn");
  });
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
  bridge: BridgeKind;
  alone: PressTime[];
  apart: PressTime[];
  /** Saves the presses 0.7 s apart took: presses made while a save runs share the next one. */
  apartSaves: number;
  stored: number;
}

const storedChanges = (page: Page) =>
  page.evaluate(async () => ((await import("/app.js" as string)) as ShellModule).state.contentEpoch);

/** The desktop bridge on a running kivo-bridge over a fresh data folder, when asked for and built. */
async function hostFor(kind: BridgeKind): Promise<{ host: CommandHost | null; close(): Promise<void> }> {
  if (kind === "browser") return { host: null, close: async () => undefined };
  if (bridgeMissing) throw new Error(bridgeMissing);
  const dataDir = await temporaryDataDir();
  const bridge = HostBridge.start(dataDir);
  // Past the first run: its dialog would cover the buttons.
  await bridge.invoke("configure", { data: {} });
  return {
    host: { invoke: bridge.invoke as CommandHost["invoke"] },
    async close() {
      await bridge.close();
      await rm(dataDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    },
  };
}

export async function quickMoveFigures(
  presses: number,
  events = EVENTS,
  bridge: BridgeKind = bridgeMissing ? "browser" : "desktop",
): Promise<QuickMoveFigures> {
  const files = await hostFor(bridge);
  const served = await servePage();
  try {
    const { page, context } = await openShell(served, null, { width: 1600, height: 1000 });
    if (files.host) await onDesktopHost(page, files.host);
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
    return { bridge, alone, apart, apartSaves, stored };
  } finally {
    await served.close();
    await files.close();
  }
}

function spread(presses: PressTime[]): string {
  const times = presses.map((press) => press.total);
  const work = presses.map((press) => press.work);
  const verdict = percentile(times, 0.95) <= PRESS_GOAL_MS ? "within" : "OVER";
  return `median ${median(times).toFixed(0).padStart(6)} ms, p95 ${percentile(times, 0.95).toFixed(0).padStart(6)} ms   (goal ${PRESS_GOAL_MS} ms, ${verdict}); the press's own work median ${median(work).toFixed(0)} ms`;
}

export function printQuickMove(figures: QuickMoveFigures): void {
  console.log(
    `quick-move press on 100 000 events, click to the new value painted (Chromium, ${figures.bridge} bridge):`,
  );
  console.log(`  one at a time            ${spread(figures.alone)}`);
  console.log(`  ${PRESS_GAP_MS} ms apart             ${spread(figures.apart)}`);
  console.log(
    `  ${figures.apart.length} presses ${PRESS_GAP_MS} ms apart took ${figures.apartSaves} saves (${(figures.apartSaves / figures.apart.length).toFixed(2)} per press); ${figures.stored} live events stored`,
  );
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [presses, events, bridge] = process.argv.slice(2);
  printQuickMove(
    await quickMoveFigures(Number(presses ?? 5), Number(events ?? EVENTS), bridge as BridgeKind | undefined),
  );
}
