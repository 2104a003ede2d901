// Moving the chart as a user does: zoom then today, the range label after a pan into the future,
// who keeps a frozen price range, and presses on the panels that lie over the plot.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { createJournal, upsertEvent, validateJournal } from "../../src/domain.js";
import { inShell, openChart as openServedChart, settled } from "./chart-page.js";
import { gotoShell, openShell, servePage, type Served } from "./shell-page.js";

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

const openChart = () => openServedChart(served);

interface Shown {
  candles: number;
  label: string;
  span: number;
  end: string;
}

function shown(page: Page): Promise<Shown> {
  return inShell(
    page,
    `return { candles: [...document.querySelectorAll("#chart-svg :is(.candle-bodies, .gap-candles)")].reduce((n, p) => n + p.getAttribute("d").split("M").length - 1, 0),
              label: document.getElementById("range-label").textContent,
              span: shell.state.span, end: shell.state.end };`,
  );
}

test("after any zoom on the day frame or longer, Today shows today's window without an error", async () => {
  const { page, context, errors } = await openChart();
  for (const interval of [1440, 10080, 43200]) {
    for (const zoom of ["#zoom-in", "#zoom-out"]) {
      await page.click(`[data-interval="${interval}"]`);
      await page.click(zoom);
      await page.click("#today");
      const after = await shown(page);
      assert.ok(Number.isInteger(after.span), `${interval} ${zoom}: span ${after.span}`);
      assert.ok(after.candles > 0, `${interval} ${zoom}: no candles`);
      assert.match(after.end, /^\d{4}-\d\d-\d\d$/);
    }
  }
  assert.deepEqual(errors, []);
  await context.close();
});

const CLOCK = "\\d\\d:\\d\\d";
const MINUTE_LABEL = new RegExp(`^\\S+ \\S+ ${CLOCK} — \\S+ \\S+ ${CLOCK}$`);

test("the range label shows whole minutes after a zoom or a pan into the future, and never 24:00", async () => {
  const { page, context } = await openChart();
  await page.click('[data-interval="1"]');
  await page.click("#zoom-in");
  for (let i = 0; i < 4; i++) await page.click("#next");
  const future = (await shown(page)).label;
  assert.match(future, MINUTE_LABEL);

  await page.click('[data-interval="60"]');
  await inShell(page, `shell.focusDay("2024-05-18");`);
  const day = (await shown(page)).label;
  assert.match(day, MINUTE_LABEL);
  assert.ok(!day.includes("24:00"), day);
  assert.ok(day.endsWith(" 00:00"), `the day ends at the next midnight: ${day}`);
  await context.close();
});

function autoRange(page: Page): Promise<boolean> {
  return inShell(page, "return shell.state.autoRange;");
}

async function dragPlot(page: Page, dx: number): Promise<void> {
  const box = (await page.locator("#chart").boundingBox())!;
  const x = box.x + box.width * 0.5;
  const y = box.y + box.height * 0.35;
  await inShell(page, "shell.clearFocus();");
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y, { steps: 6 });
  await page.mouse.up();
}

const NAVIGATION: [string, (page: Page) => Promise<void>][] = [
  ["today", (page) => page.click("#today")],
  ["previous", (page) => page.click("#previous")],
  ["next", (page) => page.click("#next")],
  ["zoom in", (page) => page.click("#zoom-in")],
  ["zoom out", (page) => page.click("#zoom-out")],
  ["a drag of the plot", (page) => dragPlot(page, 90)],
];

test("a price range the program froze on a focused day is released at the next navigation step", async () => {
  const { page, context } = await openChart();
  for (const [name, step] of [
    ...NAVIGATION,
    ["an interval button", (p: Page) => p.click('[data-interval="60"]')] as const,
  ]) {
    await page.click('[data-interval="1440"]');
    await inShell(page, `shell.focusDay("2024-04-10");`);
    assert.equal(await autoRange(page), false, `${name}: the focused day holds its range`);
    await step(page);
    assert.equal(await autoRange(page), true, `${name} releases the range`);
  }
  await context.close();
});

test("a price range the user chose stays through navigation", async () => {
  const { page, context } = await openChart();
  await page.click("#auto-range");
  const frozen = await inShell<{ low: number; high: number }>(page, "return shell.state.manualPriceRange;");
  for (const [name, step] of NAVIGATION) {
    await step(page);
    assert.equal(await autoRange(page), false, `${name} keeps the user's range`);
  }
  const kept = await inShell<{ low: number; high: number }>(page, "return shell.state.manualPriceRange;");
  assert.deepEqual(kept, frozen);
  await context.close();
});

test("the range frozen for a recorded event's impulse is released once the impulse has ended", async () => {
  const { page, context } = await openChart();
  const eventId = await inShell<string>(page, "return shell.state.journal.events.at(-1).id;");
  const started = await inShell<{ playing: string; autoRange: boolean }>(
    page,
    `shell.followEvent(${JSON.stringify(eventId)}, "2024-05-20", "12:00"); shell.render();
     return { playing: document.getElementById("chart").dataset.eventAnimation, autoRange: shell.state.autoRange };`,
  );
  assert.deepEqual(
    started,
    { playing: "playing", autoRange: false },
    "the impulse plays against a still scale",
  );
  await page.waitForFunction(() => document.getElementById("chart")?.dataset.eventAnimation === undefined);
  assert.equal(await autoRange(page), true);
  await context.close();
});

async function openShortHistory() {
  let journal = createJournal("YEAR", 1000, "dark");
  journal = upsertEvent(journal, { date: "2023-03-01", time: "10:00", text: "Начало", delta: 20 });
  journal = upsertEvent(journal, { date: "2024-05-10", time: "11:00", text: "Потом", delta: -5 });
  const opened = await openShell(served, { journal: validateJournal(journal) }, { width: 1280, height: 800 });
  await opened.page.clock.install({ time: new Date("2024-05-20T15:00:00") });
  await gotoShell(opened.page, served.url);
  await opened.page.waitForSelector("#chart-svg");
  await opened.page.click('[data-interval="525600"]');
  await settled(opened.page);
  return opened;
}

test("presses on the short-history panel and on the card never start a chart drag", async () => {
  const { page, context } = await openShortHistory();
  const panel = (await page.locator("#short-history p").first().boundingBox())!;
  await page.mouse.move(panel.x + 4, panel.y + panel.height / 2);
  await page.mouse.down();
  await page.mouse.move(panel.x + 140, panel.y + panel.height / 2, { steps: 6 });
  await page.mouse.up();
  assert.equal(await inShell(page, "return shell.state.horizontalViewport;"), null, "the view did not move");

  // A real mouse click on the button switches the frame.
  const button = (await page.locator("#detail-days").boundingBox())!;
  await page.mouse.move(button.x + button.width / 2, button.y + button.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  assert.equal(await page.getAttribute('[data-interval="15"]', "aria-pressed"), "true");

  await page.click('[data-interval="1440"]');
  await inShell(page, "shell.selectHover(shell.currentFrame().bars.length - 1, true, 0);");
  const card = (await page.locator("#hover-card").boundingBox())!;
  await page.mouse.move(card.x + 20, card.y + 10);
  await page.mouse.down();
  await page.mouse.move(card.x + 160, card.y + 10, { steps: 6 });
  await page.mouse.up();
  assert.equal(
    await inShell(page, "return shell.state.horizontalViewport;"),
    null,
    "the card took the press",
  );
  await context.close();
});
