// The chart's page tests open the fixed history journal on a page clock set to its last afternoon.
import type { Page } from "playwright-core";
import { historyJournal } from "../support/chart-journal.js";
import { gotoShell, openShell, type Served } from "./shell-page.js";

const NOW = new Date("2024-05-20T15:00:00");

export async function openChart(served: Served, viewport = { width: 1280, height: 800 }) {
  const opened = await openShell(served, { journal: historyJournal() }, viewport);
  await opened.page.clock.install({ time: NOW });
  await gotoShell(opened.page, served.url);
  await opened.page.waitForSelector("#chart-svg .chart-candle");
  return opened;
}

/** Runs a function body in the page with the shell module as `shell`. */
export function inShell<T>(page: Page, body: string): Promise<T> {
  return page.evaluate(`(async () => { const shell = await import("/app.js"); ${body} })()`) as Promise<T>;
}
