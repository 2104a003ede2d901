// Hover, pin, keys, pointer, wheel and touch on the chart in Chromium, with real input events.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { seriousViolations } from "../support/axe.js";
import { inShell, openChart as openServedChart } from "./chart-page.js";
import { ARTIFACTS, servePage, type Served } from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

const openChart = (viewport?: { width: number; height: number }) => openServedChart(served, viewport);

/** The client point of a bar's body centre. */
async function barPoint(page: Page, index: number): Promise<{ x: number; y: number }> {
  return inShell(
    page,
    `const g = shell.currentFrame().geometry; const bar = shell.currentFrame().visual[${index}];
     const chart = document.getElementById("chart"); const box = chart.getBoundingClientRect();
     const scale = Math.min(chart.clientWidth / g.width, chart.clientHeight / g.height);
     return { x: box.left + chart.clientLeft + g.x(${index}) * scale,
              y: box.top + chart.clientTop + g.y((bar.open + bar.close) / 2) * scale };`,
  );
}

/** A client point of the plot at the given share of its width and height. */
async function plotPoint(page: Page, across: number, down: number): Promise<{ x: number; y: number }> {
  return inShell(
    page,
    `const g = shell.currentFrame().geometry; const chart = document.getElementById("chart");
     const box = chart.getBoundingClientRect(); const scale = Math.min(chart.clientWidth / g.width, chart.clientHeight / g.height);
     return { x: box.left + chart.clientLeft + (g.left + g.pw * ${across}) * scale,
              y: box.top + chart.clientTop + (g.top + g.ph * ${down}) * scale };`,
  );
}

interface ViewProbe {
  from: number;
  to: number;
  bars: number;
}

function view(page: Page): Promise<ViewProbe> {
  return inShell(
    page,
    `const v = shell.currentLogicalViewport(); return { from: v.from, to: v.to, bars: shell.currentFrame().bars.length };`,
  );
}

async function cardValues(page: Page): Promise<Record<string, string>> {
  return page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll("#hover-card .card-values div")].map((row) => [
        row.querySelector("dt")!.textContent!,
        row.querySelector("dd")!.textContent!,
      ]),
    ),
  );
}

test("hovering a Heikin-Ashi candle shows the real bar's values and events; right click pins it through a resize", async () => {
  const { page, context, errors } = await openChart();
  await page.click('[data-chart-style="candles"]');
  await page.click('#chart-style-menu [data-value="heikin"]');
  // The day frame ends on 2024-05-20; six bars back is 2024-05-15, day 5 of the fixture (odd, so
  // two events): (5 × 11) mod 29 − 14 = +12 at 09:15 and (5 × 11 + 7) mod 29 − 14 = −10 at 18:30.
  // The 55 days before it add +17 to the initial 1000: 1017 → 1029 → 1019.
  const index = await inShell<number>(page, "return shell.currentFrame().bars.length - 6;");
  const point = await barPoint(page, index);
  await page.mouse.move(point.x - 40, point.y);
  await page.mouse.move(point.x, point.y, { steps: 4 });
  await page.waitForSelector("#hover-card");
  assert.match((await page.textContent("#hover-card .card-date"))!, /^15 мая$/);
  assert.deepEqual(await cardValues(page), {
    Начало: "1\u00a0017",
    Итог: "1\u00a0019",
    "Мин.": "1\u00a0017",
    "Макс.": "1\u00a0029",
  });
  const smoothedOpen = await inShell<string>(
    page,
    `return shell.fmt(shell.currentFrame().visual[${index}].open);`,
  );
  assert.notEqual(smoothedOpen, "1\u00a0017", "the fixture's smoothed open differs from the real one");
  assert.equal(await page.locator("#hover-card .card-events li").count(), 2);
  assert.match((await page.textContent("#hover-card"))!, /Heikin Ashi сглаживает/);
  assert.match((await page.textContent("#selection-status"))!, /· 2 событий/);
  await page.screenshot({ path: `${ARTIFACTS}chart-hover-card.png` });
  // The ledger beside the chart is another screen's; this checks the chart and its card.
  const violations = await seriousViolations(page);
  assert.deepEqual(
    violations.filter((violation) => !violation.includes('".ledger"')),
    [],
  );

  await page.mouse.click(point.x, point.y, { button: "right" });
  const pinned = await page.evaluate(() => ({
    focusMode: document.body.classList.contains("focus-mode"),
    badge: document.getElementById("pin-hover")?.getAttribute("aria-pressed"),
    reading: document.getElementById("hover-card")?.classList.contains("reading-card"),
    date: document.querySelector("#hover-card .card-date")?.textContent,
  }));
  assert.deepEqual(
    { ...pinned, date: undefined },
    {
      focusMode: true,
      badge: "true",
      reading: true,
      date: undefined,
    },
  );
  await page.setViewportSize({ width: 1000, height: 720 });
  await page.waitForFunction(() => (document.getElementById("chart")?.clientWidth ?? 0) < 900);
  await inShell(
    page,
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));",
  );
  const after = await page.evaluate(() => ({
    date: document.querySelector("#hover-card .card-date")?.textContent,
    pressed: document.getElementById("pin-hover")?.getAttribute("aria-pressed"),
    focusMode: document.body.classList.contains("focus-mode"),
  }));
  assert.deepEqual(after, { date: pinned.date, pressed: "true", focusMode: true });
  await page.screenshot({ path: `${ARTIFACTS}chart-pinned-1000.png` });

  await page.keyboard.press("Escape");
  assert.equal(await page.locator("#hover-card").count(), 0, "Escape drops the pinned card");
  assert.deepEqual(errors, []);
  await context.close();
});

test("arrow keys move the focus one bar, dock the card away from the travel, Enter selects the day and P pins", async () => {
  const { page, context } = await openChart();
  await page.focus("#chart");
  await page.keyboard.press("ArrowLeft");
  const last = await inShell<number>(page, "return shell.currentFrame().bars.length - 1;");
  assert.deepEqual(await inShell(page, "return shell.hoverState();"), { hover: last, pinned: false });
  for (let i = 0; i < 20; i++) await page.keyboard.press("ArrowLeft");
  const leftward = await inShell<{ hover: number; card: number; bar: number }>(
    page,
    `const g = shell.currentFrame().geometry; const chart = document.getElementById("chart");
     const card = document.getElementById("hover-card"); const scale = Math.min(chart.clientWidth / g.width, chart.clientHeight / g.height);
     return { hover: shell.hoverState().hover, card: card.offsetLeft, bar: g.x(shell.hoverState().hover) * scale };`,
  );
  assert.equal(leftward.hover, last - 20);
  assert.ok(leftward.card > leftward.bar, "travelling left, the card docks on the right");
  await page.keyboard.press("ArrowRight");
  const rightward = await inShell<{ card: number; width: number; bar: number }>(
    page,
    `const g = shell.currentFrame().geometry; const chart = document.getElementById("chart");
     const card = document.getElementById("hover-card"); const scale = Math.min(chart.clientWidth / g.width, chart.clientHeight / g.height);
     return { card: card.offsetLeft, width: card.offsetWidth, bar: g.x(shell.hoverState().hover) * scale };`,
  );
  assert.ok(rightward.card + rightward.width < rightward.bar, "travelling right, the card docks on the left");
  await page.keyboard.press("Enter");
  const day = await inShell<{ selected: string; bar: string }>(
    page,
    "const bar = shell.currentFrame().bars[shell.hoverState().hover]; return { selected: shell.state.selected, bar: bar.endDate ?? bar.date };",
  );
  assert.equal(day.selected, day.bar);
  await page.keyboard.press("p");
  assert.equal((await inShell<{ pinned: boolean }>(page, "return shell.hoverState();")).pinned, true);
  await page.locator("#chart").dispatchEvent("keydown", { key: "з" });
  assert.equal((await inShell<{ pinned: boolean }>(page, "return shell.hoverState();")).pinned, false);
  await context.close();
});

test("zooming stops at 3 and at 2 400 bars, and scrolling back stops with the first bar at the right edge", async () => {
  const { page, context } = await openChart();
  await page.click('[data-interval="1"]');
  for (let i = 0; i < 25; i++) await page.click("#zoom-out");
  const wide = await view(page);
  assert.ok(Math.abs(wide.to - wide.from - 2400) < 1e-6, `${wide.to - wide.from}`);
  assert.ok(wide.bars <= 2400, `${wide.bars} bars`);
  for (let i = 0; i < 30; i++) await page.click("#zoom-in");
  const narrow = await view(page);
  assert.ok(Math.abs(narrow.to - narrow.from - 3) < 1e-6, `${narrow.to - narrow.from}`);

  await page.click('[data-interval="525600"]');
  for (let i = 0; i < 10; i++) await page.click("#zoom-out");
  const years = await view(page);
  assert.ok(Math.abs(years.to - years.from - 100) < 1e-6, "36 500 days are 100 year bars");

  await page.click('[data-interval="1440"]');
  for (let i = 0; i < 40; i++) await page.click("#previous");
  const back = await inShell<{ to: number; first: number }>(
    page,
    `const v = shell.currentLogicalViewport();
     return { to: v.to, first: shell.state.observations[0].at / 1440 };`,
  );
  assert.ok(Math.abs(back.to - (back.first + 1)) < 1e-6, JSON.stringify(back));
  assert.ok(
    (await inShell<number>(page, "return shell.currentFrame().bars.length;")) >= 1,
    "the first bar stays on screen",
  );
  await context.close();
});

test("dragging the plot pans in time only with the automatic range", async () => {
  const { page, context } = await openChart();
  const start = await view(page);
  const range = () =>
    inShell<{ low: number; high: number }>(
      page,
      "const g = shell.currentFrame().geometry; return { low: g.low, high: g.high };",
    );
  const from = await plotPoint(page, 0.5, 0.5);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 120, from.y + 60, { steps: 6 });
  await page.mouse.up();
  const panned = await view(page);
  const g = await inShell<{ pw: number; width: number }>(page, "return shell.currentFrame().geometry;");
  const chartWidth = await page.evaluate(() => document.getElementById("chart")!.clientWidth);
  const expectedShift = (120 * (g.width / chartWidth) * (start.to - start.from)) / g.pw;
  assert.ok(
    Math.abs(start.from - panned.from - expectedShift) < expectedShift * 0.02, // a status line may move the layout by a pixel mid-drag
    "dragging right shows earlier history",
  );
  assert.equal(await inShell(page, "return shell.state.autoRange;"), true);

  await page.click("#auto-range");
  const frozen = await range();
  // The card of the last hovered candle would take the press.
  await inShell(page, "shell.clearFocus();");
  const again = await plotPoint(page, 0.5, 0.9);
  await page.mouse.move(again.x, again.y);
  await page.mouse.down();
  await page.mouse.move(again.x + 1, again.y + 80, { steps: 5 });
  await page.mouse.up();
  const moved = await range();
  assert.ok(
    moved.low > frozen.low && moved.high > frozen.high,
    "with a manual range dragging down shows higher values",
  );
  await context.close();
});

test("a click on a candle without moving selects its day", async () => {
  const { page, context } = await openChart();
  const index = await inShell<number>(page, "return shell.currentFrame().bars.length - 10;");
  const point = await barPoint(page, index);
  await page.mouse.click(point.x, point.y);
  const picked = await inShell<{ selected: string; date: string }>(
    page,
    `const bar = shell.currentFrame().bars[${index}]; return { selected: shell.state.selected, date: bar.endDate ?? bar.date };`,
  );
  assert.equal(picked.selected, picked.date);
  await context.close();
});

test("a fast wheel moves at most one clamped step per frame; the wheel over the price scale makes the range manual", async () => {
  const { page, context } = await openChart();
  await page.click('[data-interval="15"]');
  const start = await view(page);
  const centre = await plotPoint(page, 0.5, 0.5);
  const moved = await page.evaluate(async ({ x, y }) => {
    const chart = document.getElementById("chart")!;
    for (let i = 0; i < 30; i++) {
      chart.dispatchEvent(
        new WheelEvent("wheel", {
          deltaY: 400,
          shiftKey: true,
          clientX: x,
          clientY: y,
          bubbles: true,
          cancelable: true,
        }),
      );
    }
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const shell = (await import("/app.js" as string)) as ShellModule;
    const g = shell.currentFrame()!.geometry;
    return { view: shell.currentLogicalViewport()!, pw: g.pw };
  }, centre);
  const size = start.to - start.from;
  assert.ok(
    Math.abs(moved.view.from - start.from - (500 * size) / moved.pw) < 1e-6,
    "one step of 500 pixels",
  );

  const zoomStart = await view(page);
  await page.mouse.move(centre.x, centre.y);
  await page.mouse.wheel(0, -300);
  await inShell(
    page,
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));",
  );
  const zoomed = await view(page);
  const factor = (zoomed.to - zoomed.from) / (zoomStart.to - zoomStart.from);
  assert.ok(Math.abs(factor - Math.exp(-300 * 0.0018)) < 1e-6, `zoom factor ${factor}`);

  assert.equal(await inShell(page, "return shell.state.autoRange;"), true);
  const scale = await inShell<{ x: number; y: number }>(
    page,
    `const g = shell.currentFrame().geometry; const chart = document.getElementById("chart");
     const box = chart.getBoundingClientRect(); const s = Math.min(chart.clientWidth / g.width, chart.clientHeight / g.height);
     return { x: box.left + chart.clientLeft + (g.width - g.right / 2) * s, y: box.top + chart.clientTop + (g.top + g.ph / 2) * s };`,
  );
  await page.mouse.move(scale.x, scale.y);
  await page.mouse.wheel(0, 100);
  await inShell(
    page,
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));",
  );
  assert.equal(await inShell(page, "return shell.state.autoRange;"), false);
  await inShell(page, "shell.clearFocus();");
  await page.mouse.dblclick(scale.x, scale.y);
  assert.equal(await inShell(page, "return shell.state.autoRange;"), true);
  await context.close();
});

test("a two-finger pinch zooms the view about its centre", async () => {
  const { page, context } = await openChart();
  const start = await view(page);
  const a = await plotPoint(page, 0.4, 0.5);
  const b = await plotPoint(page, 0.6, 0.5);
  const cdp = await context.newCDPSession(page);
  const touch = (type: "touchStart" | "touchMove" | "touchEnd", points: { x: number; y: number }[]) =>
    cdp.send("Input.dispatchTouchEvent", {
      type,
      touchPoints: points.map((p, id) => ({ x: p.x, y: p.y, id })),
    });
  await touch("touchStart", [a, b]);
  for (let step = 1; step <= 5; step++) {
    const spread = step * 20;
    await touch("touchMove", [
      { x: a.x - spread, y: a.y },
      { x: b.x + spread, y: b.y },
    ]);
  }
  await touch("touchEnd", []);
  await inShell(
    page,
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));",
  );
  const pinched = await view(page);
  const ratio = (pinched.to - pinched.from) / (start.to - start.from);
  const startDistance = b.x - a.x;
  assert.ok(Math.abs(ratio - startDistance / (startDistance + 200)) < 0.01, `ratio ${ratio}`);
  await context.close();
});

test("the volume area grows when its edge is dragged up; Shift+ArrowDown and Home resize it from the keyboard", async () => {
  const { page, context } = await openChart({ width: 1280, height: 1100 });
  const height = () => inShell<number>(page, "return shell.currentFrame().geometry.volumePanelHeight;");
  const start = await height();
  let box = (await page.locator("#volume-resizer").boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  // A card of a candle hovered on the way would take the press; dropping it also clears the status
  // line, which can move the chart, so the resizer is measured again.
  await inShell(page, "shell.clearFocus();");
  box = (await page.locator("#volume-resizer").boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const scale = await inShell<number>(
    page,
    'return shell.currentFrame().geometry.height / document.getElementById("chart").clientHeight;',
  );
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 30, { steps: 3 });
  await page.mouse.up();
  // The resize is drawn on the next animation frame.
  const grown = Math.round(start + 30 * scale);
  for (let frame = 0; frame < 20 && (await height()) !== grown; frame++) {
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done(null))));
  }
  assert.equal(await height(), grown);
  await page.focus("#volume-resizer");
  await page.keyboard.press("Shift+ArrowDown");
  assert.equal(await height(), Math.round(start + 30 * scale) - 32);
  await page.keyboard.press("Home");
  assert.equal(await height(), 100);
  await context.close();
});
