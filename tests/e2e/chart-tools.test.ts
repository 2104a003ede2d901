// The chart's tool rail in Chromium with real pointer and keyboard input: drawings with the magnet,
// undo, hide, the measuring tool, go to date, the menus and the help tips.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { seriousViolations } from "../support/axe.js";
import { candlePoint as pointAt, inShell, openChart as openServedChart } from "./chart-page.js";
import { ARTIFACTS, servePage, type Served } from "./shell-page.js";

declare const standIn: { calls: string[] };

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

const openChart = (viewport?: { width: number; height: number }) => openServedChart(served, viewport);

test("a level drawn with the magnet lands on a candle price, undo removes it, Ctrl+Z brings it back, and nothing is saved", async () => {
  const { page, context, errors } = await openChart();
  const index = await inShell<number>(page, "return shell.currentFrame().bars.length - 8;");
  // The status line of the tool may move the plot: points are taken once the tool is on.
  await page.click("#rail-level");
  const { bar } = await pointAt(page, index, "high");
  // A little under the high: the magnet takes the nearest price of the bar, the high.
  const near = await pointAt(page, index, bar.high - (bar.high - Math.max(bar.open, bar.close)) * 0.25);
  assert.match(
    (await page.textContent("#drawing-status"))!,
    /^Выбери высоту уровня · Esc — отмена · линии на время сеанса$/,
  );
  await page.mouse.click(near.x, near.y);
  const placed = await inShell<{ drawTool: null; drawings: { type: string; value: number }[] }>(
    page,
    "return shell.toolState();",
  );
  assert.equal(placed.drawTool, null, "placing a level ends the tool");
  assert.deepEqual(
    placed.drawings.map((drawing) => [drawing.type, drawing.value]),
    [["level", bar.high]],
  );
  assert.equal(await page.locator("#drawing-layer .drawn-level").count(), 1);
  await page.screenshot({ path: `${ARTIFACTS}chart-drawing-level.png` });

  // Magnet off: the level keeps the pointer's price.
  await page.click("#rail-magnet");
  await page.click("#rail-level");
  const exact = await pointAt(page, index - 3, (bar.high + bar.low) / 2 + 0.37);
  const free = { x: Math.round(exact.x), y: Math.round(exact.y) };
  const expectedFree = await inShell<number>(
    page,
    `const g = shell.currentFrame().geometry; const chart = document.getElementById("chart");
     const scale = Math.max(g.width / chart.clientWidth, g.height / chart.clientHeight);
     const y = (${free.y} - chart.getBoundingClientRect().top - chart.clientTop) * scale;
     return g.high - (y - g.top) / g.ph * (g.high - g.low);`,
  );
  await page.mouse.click(free.x, free.y);
  const second = await inShell<{ drawings: { value: number }[] }>(page, "return shell.toolState();");
  assert.ok(Math.abs(second.drawings[1]!.value - expectedFree) < 1e-9);

  await page.click("#rail-undo");
  assert.equal(
    (await inShell<{ drawings: unknown[] }>(page, "return shell.toolState();")).drawings.length,
    1,
  );
  await page.focus("#chart");
  await page.keyboard.press("Control+z");
  assert.equal(
    (await inShell<{ drawings: unknown[] }>(page, "return shell.toolState();")).drawings.length,
    2,
    "Ctrl+Z restores what the undo button removed",
  );
  await page.keyboard.press("Control+z");
  assert.equal((await inShell<{ magnet: boolean }>(page, "return shell.toolState();")).magnet, false);
  await page.keyboard.press("Control+z");
  const restored = await inShell<{ magnet: boolean; drawings: unknown[] }>(page, "return shell.toolState();");
  assert.deepEqual([restored.magnet, restored.drawings.length], [true, 1]);

  assert.deepEqual(await page.evaluate(() => standIn.calls.filter((call) => call === "save")), []);
  await page.reload();
  await page.waitForSelector("#chart-svg .candle-bodies");
  assert.equal(
    await page.locator("#drawing-layer :is(.drawn-level, .drawn-trend, .drawn-vertical)").count(),
    0,
    "drawings end with the page",
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test("a trend line needs two moments; the arrow and the vertical mark come from the line menu", async () => {
  const { page, context } = await openChart();
  const last = await inShell<number>(page, "return shell.currentFrame().bars.length - 1;");
  await page.click("#rail-trend");
  assert.equal(await page.getAttribute("#rail-trend", "aria-expanded"), "true");
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-value")), "trend");
  await page.keyboard.press("ArrowUp");
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-value")), "vertical");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  assert.equal((await inShell<{ drawTool: string }>(page, "return shell.toolState();")).drawTool, "arrow");
  const a = await pointAt(page, last - 20, "close");
  const b = await pointAt(page, last - 5, "close");
  await page.mouse.click(a.x, a.y);
  assert.match((await page.textContent("#drawing-status"))!, /^Выбери вторую точку/);
  assert.equal(await page.locator("#drawing-layer .drawing-start").count(), 1);
  await page.mouse.click(a.x, a.y);
  assert.equal(await page.textContent("#toast"), "Выбери другую свечу для второй точки");
  await page.mouse.click(b.x, b.y);
  const arrow = page.locator('#drawing-layer .drawn-trend[data-drawing-type="arrow"]');
  assert.equal(await arrow.count(), 1);
  assert.equal(await arrow.getAttribute("marker-end"), "url(#trend-arrow)");

  // The drawing stays on its moments across time frames: its ends keep their calendar minutes.
  const ends = await inShell<number[]>(
    page,
    "const d = shell.toolState().drawings[0]; return [d.a.time, d.b.time];",
  );
  await page.click('[data-interval="60"]');
  assert.deepEqual(
    await inShell<number[]>(page, "const d = shell.toolState().drawings[0]; return [d.a.time, d.b.time];"),
    ends,
  );
  await page.click("#rail-hide");
  assert.equal(await page.locator("#drawing-layer *").count(), 0, "hidden drawings leave an empty layer");
  await page.click("#rail-level");
  assert.equal((await inShell<{ hidden: boolean }>(page, "return shell.toolState();")).hidden, false);
  await page.keyboard.press("Escape");
  assert.equal((await inShell<{ drawTool: null }>(page, "return shell.toolState();")).drawTool, null);
  await context.close();
});

test("measuring between two day candles shows the change, the count and the days", async () => {
  const { page, context } = await openChart();
  const last = await inShell<number>(page, "return shell.currentFrame().bars.length - 1;");
  await page.click("#measure-tool");
  assert.equal(await page.textContent("#measure-output"), "Выбери первую свечу");
  const a = await pointAt(page, last - 4, "close");
  const b = await pointAt(page, last - 2, "close");
  await page.mouse.click(a.x, a.y);
  assert.equal(await page.textContent("#measure-output"), "Теперь выбери вторую свечу");
  await page.mouse.click(b.x, b.y);
  const expected = await inShell<string>(
    page,
    `const bars = shell.currentFrame().bars; const from = bars[${last - 4}].close; const to = bars[${last - 2}].close;
     const delta = Math.round((to - from) * 100) / 100;
     const percent = Math.round(delta / Math.abs(from) * 10000) / 100;
     return shell.signed(delta) + " (" + shell.pct(percent) + ") · 2 свечей · 2.0 д";`,
  );
  assert.equal(await page.textContent("#measure-output"), expected);
  assert.equal(await page.locator("#measure-layer rect").count(), 1);
  await page.screenshot({ path: `${ARTIFACTS}chart-measure.png` });
  await page.click("#zoom-in");
  assert.equal(await page.textContent("#measure-output"), "Выбери первую свечу", "a zoom clears the points");
  await page.keyboard.press("Escape");
  assert.equal(await page.textContent("#measure-output"), "");
  await context.close();
});

test("go to date focuses the chosen day and refuses an invalid date", async () => {
  const { page, context } = await openChart();
  await page.click("#rail-date");
  const field = page.locator('#goto-date-form input[name="date"]');
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("name")), "date");
  assert.deepEqual(
    [await field.getAttribute("min"), await field.getAttribute("max"), await field.inputValue()],
    ["1900-01-01", "2024-05-20", "2024-05-20"],
  );
  await field.evaluate((input: HTMLInputElement) => {
    input.type = "text";
    input.value = "2024-02-30";
  });
  await page.click('#goto-date-form [type="submit"]');
  assert.equal(await page.textContent("#goto-date-form .form-error"), "Некорректная дата");
  await field.fill("2024-06-01");
  await page.click('#goto-date-form [type="submit"]');
  assert.equal(
    await page.textContent("#goto-date-form .form-error"),
    "Некорректная дата",
    "no day after today",
  );
  assert.deepEqual(await seriousViolations(page), []);
  await field.fill("2024-04-02");
  await page.click('#goto-date-form [type="submit"]');
  const shown = await inShell<{
    selected: string;
    end: string;
    last: string;
    auto: boolean;
    dialog: boolean;
  }>(
    page,
    `const bars = shell.currentFrame().bars; const last = bars.at(-1);
     return { selected: shell.state.selected, end: shell.state.end, last: last.endDate ?? last.date,
              auto: shell.state.autoRange, dialog: document.querySelector("dialog[open]") !== null };`,
  );
  assert.deepEqual(shown, {
    selected: "2024-04-02",
    end: "2024-04-02",
    last: "2024-04-02",
    auto: false,
    dialog: false,
  });
  await context.close();
});

test("every rail button has a label and a tip to its right; the style menu is a labelled radio menu", async () => {
  const { page, context } = await openChart({ width: 1000, height: 720 });
  const unlabelled = await page.evaluate(() =>
    [...document.querySelectorAll(".chart-rail button")]
      .filter((button) => !button.getAttribute("aria-label"))
      .map((button) => button.outerHTML.slice(0, 60)),
  );
  assert.deepEqual(unlabelled, []);
  await page.hover("#rail-magnet");
  const tip = await page.evaluate(() => {
    const tipBox = document.getElementById("tool-tip")!.getBoundingClientRect();
    const button = document.getElementById("rail-magnet")!.getBoundingClientRect();
    return {
      text: document.getElementById("tool-tip")!.textContent,
      gap: Math.round(tipBox.left - button.right) || 0,
      top: Math.round(tipBox.top - button.top) || 0,
      described: document.getElementById("rail-magnet")!.getAttribute("aria-describedby"),
    };
  });
  assert.deepEqual(tip, {
    text: "МагнитПри рисовании точка прилипает к ближайшему началу, итогу или краю свечи. Выключи, чтобы поставить её на любой высоте.",
    gap: 12,
    top: 0,
    described: "tool-tip",
  });
  await page.screenshot({ path: `${ARTIFACTS}chart-rail-tip.png` });
  await page.click('[data-chart-style="candles"]');
  const menu = await page.evaluate(() => ({
    role: document.getElementById("chart-style-menu")?.getAttribute("role"),
    items: [...document.querySelectorAll('#chart-style-menu [role="menuitemradio"]')].map((item) => [
      item.getAttribute("data-value"),
      item.getAttribute("aria-checked"),
    ]),
    tip: document.getElementById("tool-tip"),
  }));
  assert.deepEqual(menu, {
    role: "menu",
    items: [
      ["candles", "true"],
      ["hollow", "false"],
      ["heikin", "false"],
      ["bars", "false"],
      ["baseline", "false"],
    ],
    tip: null,
  });
  assert.deepEqual(
    (await seriousViolations(page)).filter((violation) => !violation.includes('".ledger"')),
    [],
  );
  await page.screenshot({ path: `${ARTIFACTS}chart-style-menu.png` });
  await page.keyboard.press("Escape");
  assert.equal(await page.locator("#chart-style-menu").count(), 0);
  assert.equal(
    await page.evaluate(() => document.activeElement?.getAttribute("data-chart-style")),
    "candles",
  );
  await context.close();
});

test("the expand button's mark is drawn like the other rail marks in both states", async () => {
  const { page, context } = await openChart();
  for (const state of ["normal", "expanded"]) {
    const mark = await page.evaluate(() => {
      const button = document.getElementById("rail-expand")!;
      const svg = button.querySelector("svg");
      const box = svg?.getBoundingClientRect();
      return { text: button.textContent!.trim(), drawn: !!box && box.width > 8 && box.height > 8 };
    });
    assert.deepEqual(mark, { text: "", drawn: true }, state);
    await page.click("#rail-expand");
  }
  await context.close();
});
