// The chart's page tests open the fixed history journal on a page clock set to its last afternoon.
import type { Page } from "playwright-core";
import type { Journal } from "../../src/domain.js";
import { historyJournal } from "../support/chart-journal.js";
import { gotoShell, openShell, type Served } from "./shell-page.js";

const NOW = new Date("2024-05-20T15:00:00");

export async function openChart(
  served: Served,
  viewport = { width: 1280, height: 800 },
  settings: Partial<Journal["settings"]> = {},
  journal = historyJournal(),
) {
  const opened = await openShell(
    served,
    { journal: { ...journal, settings: { ...journal.settings, ...settings } } },
    viewport,
  );
  await opened.page.clock.install({ time: NOW });
  await gotoShell(opened.page, served.url);
  await opened.page.waitForSelector("#chart-svg .candle-bodies");
  await settled(opened.page);
  return opened;
}

/** Waits until the chart keeps its place for a few frames: the first frames may still move it. */
export function settled(page: Page): Promise<void> {
  return page.evaluate(async () => {
    const frame = () => new Promise((done) => requestAnimationFrame(done));
    const place = () => JSON.stringify(document.getElementById("chart")?.getBoundingClientRect());
    let last = place();
    for (let still = 0, frames = 0; still < 3 && frames < 120; frames++) {
      await frame();
      const now = place();
      still = now === last ? still + 1 : 0;
      last = now;
    }
  });
}

/** Runs a function body in the page with the shell module as `shell`. */
export function inShell<T>(page: Page, body: string): Promise<T> {
  return page.evaluate(`(async () => { const shell = await import("/app.js"); ${body} })()`) as Promise<T>;
}

/** The client point of a price at a bar, and the bar's real prices. */
export async function candlePoint(page: Page, index: number, price: number | "high" | "close" | "open") {
  return inShell<{ x: number; y: number; bar: { open: number; high: number; low: number; close: number } }>(
    page,
    `const g = shell.currentFrame().geometry; const bar = shell.currentFrame().visual[${index}];
     const value = typeof ${JSON.stringify(price)} === "string" ? bar[${JSON.stringify(price)}] : ${JSON.stringify(price)};
     const chart = document.getElementById("chart"); const box = chart.getBoundingClientRect();
     const scale = Math.min(chart.clientWidth / g.width, chart.clientHeight / g.height);
     return { x: box.left + chart.clientLeft + g.x(${index}) * scale, y: box.top + chart.clientTop + g.y(value) * scale,
              bar: { open: bar.open, high: bar.high, low: bar.low, close: bar.close } };`,
  );
}
