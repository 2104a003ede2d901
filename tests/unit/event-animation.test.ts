import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { build } from "esbuild";
import type { Browser, Page } from "playwright-core";
import type { ComputedEvent } from "../../src/domain.js";
import type { Bar } from "../../src/intraday.js";
import type { Geometry } from "../../src/chart-view.js";
import { animationBodyWidth, eventAnimationAllowed, eventAnimationPlan } from "../../src/event-animation.js";
import { launchChromium } from "../support/chromium.js";

function bar(open: number, close: number, ids: string[] = []): Bar {
  const events = ids.map((id) => ({ id }) as ComputedEvent);
  return {
    date: "2024-05-01",
    open,
    high: Math.max(open, close),
    low: Math.min(open, close),
    close,
    delta: close - open,
    percent: 0,
    recorded: ids.length > 0,
    title: "",
    note: "",
    events,
  };
}

// One value unit is one pixel; bar i is centred at x = 10 i + 5.
const geometry = {
  step: 10,
  bw: 8,
  x: (i: number) => (i + 0.5) * 10,
  y: (v: number) => 1000 - v,
} as Geometry;

describe("eventAnimationAllowed", () => {
  const cases: [string, Record<string, unknown>, boolean, boolean][] = [
    ["on unless switched off", {}, false, true],
    ["switched on", { eventAnimation: true }, false, true],
    ["switched off by the graph", { eventAnimation: false }, false, false],
    ["reduced motion of the graph", { reducedMotion: true }, false, false],
    ["reduced motion of the system", {}, true, false],
  ];
  for (const [name, settings, system, expected] of cases) {
    test(name, () => assert.equal(eventAnimationAllowed(settings, system), expected));
  }
});

describe("eventAnimationPlan", () => {
  const bars = [bar(100, 100), bar(100, 150, ["up"]), bar(150, 120, ["down"]), bar(120, 120, ["flat"])];

  test("a rise grows from the open to the close", () => {
    const plan = eventAnimationPlan(bars, geometry, "up")!;
    assert.deepEqual(
      [plan.index, plan.before, plan.after, plan.initial, plan.tone, plan.x, plan.yBefore, plan.yAfter],
      [1, 100, 150, 100, "up", 15, 900, 850],
    );
    assert.deepEqual(plan.body, { top: 850, height: 50, scaleFrom: 0, scaleTo: 1 });
  });

  test("a transition value starts the body part way", () => {
    const plan = eventAnimationPlan(bars, geometry, "down", { fromValue: 140 })!;
    assert.equal(plan.tone, "down");
    assert.deepEqual(plan.body, { top: 850, height: 30, scaleFrom: 1 / 3, scaleTo: 1 });
  });

  test("an event that leaves its bar unchanged collapses from the transition start to nothing", () => {
    const plan = eventAnimationPlan(bars, geometry, "flat", { fromValue: 130 })!;
    assert.equal(plan.tone, "muted");
    assert.deepEqual(plan.body, { top: 870, height: 10, scaleFrom: 1, scaleTo: 0 });
  });

  test("only the halo when the start and the end are the same", () => {
    assert.equal(eventAnimationPlan(bars, geometry, "flat")!.body, null);
    assert.equal(eventAnimationPlan(bars, geometry, "flat", { fromValue: NaN })!.body, null);
  });

  test("nothing to play without the event's bar or a finite value", () => {
    assert.equal(eventAnimationPlan(bars, geometry, "missing"), null);
    assert.equal(eventAnimationPlan([bar(NaN, 5, ["x"])], geometry, "x"), null);
  });
});

describe("animationBodyWidth", () => {
  const cases: [string, Partial<Geometry>, number | undefined, number][] = [
    ["the drawn body", { bw: 8, step: 10 }, 6, 6],
    ["else the geometry's body", { bw: 8, step: 10 }, undefined, 8],
    ["else most of a slot", { bw: 0, step: 10 }, undefined, 8],
    ["at most 24", { bw: 8, step: 10 }, 40, 24],
    ["at least 1", { bw: 0, step: 0.5 }, undefined, 1],
  ];
  for (const [name, g, drawn, expected] of cases) {
    test(name, () => assert.equal(animationBodyWidth(g as Geometry, drawn), expected));
  }
});

// The drawing runs in real Chromium over a small vector chart shaped like the chart panel's.
describe("animateEventChart in the page", () => {
  let browser: Browser;
  let page: Page;
  let script = "";

  before(async () => {
    const source = new URL("../../../../src/event-animation.ts", import.meta.url).pathname;
    const bundled = await build({
      entryPoints: [source],
      bundle: true,
      format: "iife",
      globalName: "motion",
      write: false,
    });
    script = bundled.outputFiles[0]!.text;
    browser = await launchChromium();
  });
  after(() => browser.close());

  async function openChart(options: { candle?: boolean; reducedMotion?: boolean } = {}): Promise<void> {
    page = await browser.newPage();
    await page.emulateMedia({ reducedMotion: options.reducedMotion ? "reduce" : "no-preference" });
    const candle =
      options.candle === false
        ? ""
        : '<g class="chart-candle" data-candle-index="1"><rect class="candle-body" x="12" y="150" width="6" height="50"/></g>';
    await page.setContent(
      `<div id="chart"><svg id="chart-svg" width="400" height="300"><defs><clipPath id="price-plot"><rect width="400" height="300"/></clipPath></defs>${candle}</svg></div>`,
    );
    await page.addScriptTag({ content: script });
  }

  /** Starts an animation for event "e" on the bar 100 → 150 (or the given id); returns its result. */
  function start(eventId = "e", settings: Record<string, unknown> = {}): Promise<boolean> {
    return page.evaluate(
      ([id, journalSettings]) => {
        const geometry = { step: 10, bw: 8, x: (i: number) => (i + 0.5) * 10, y: (v: number) => 300 - v };
        const bars = [
          { date: "2024-05-01", open: 100, high: 100, low: 100, close: 100, events: [] },
          { date: "2024-05-01", open: 100, high: 150, low: 100, close: 150, events: [{ id: "e" }] },
        ];
        const { animateEventChart } = (
          window as unknown as { motion: typeof import("../../src/event-animation.js") }
        ).motion;
        const chart = document.getElementById("chart")!;
        return animateEventChart(chart, bars as never, geometry as never, id, journalSettings, {
          fromValue: 120,
        });
      },
      [eventId, settings] as const,
    );
  }

  function state() {
    return page.evaluate(() => {
      const chart = document.getElementById("chart")!;
      const overlays = [...chart.querySelectorAll("g.event-animation")];
      const body = overlays[0]?.querySelector("rect");
      return {
        playing: chart.dataset.eventAnimation ?? null,
        number: chart.dataset.eventAnimationId ?? null,
        overlays: overlays.map((g) => [
          g.getAttribute("clip-path"),
          g.getAttribute("pointer-events"),
          g.children.length,
        ]),
        body: body ? [...body.attributes].map((a) => [a.name, a.value]) : null,
        halo: overlays[0]?.querySelector("circle")?.getAttribute("stroke") ?? null,
        candleOpacity: (chart.querySelector(".chart-candle") as SVGElement | null)?.style.opacity ?? null,
      };
    });
  }

  /** Cancels the running animations of one overlay (0 = the oldest), which ends it like a finish. */
  async function cancelOverlay(index: number): Promise<void> {
    await page.evaluate((i) => {
      const overlay = document.querySelectorAll("g.event-animation")[i]!;
      for (const animation of overlay.getAnimations({ subtree: true })) animation.cancel();
    }, index);
    await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
  }

  test("a candle chart grows a body from the transition start and hides the real candle until it ends", async () => {
    await openChart();
    assert.equal(await start(), true);
    const playing = await state();
    assert.equal(playing.playing, "playing");
    assert.deepEqual(playing.overlays, [["url(#price-plot)", "none", 2]]);
    assert.deepEqual(playing.body!.slice(0, 5), [
      ["x", "12"],
      ["y", "150"],
      ["width", "6"],
      ["height", "50"],
      ["fill", "var(--up)"],
    ]);
    assert.deepEqual(
      playing.body!.filter(([name]) => name!.startsWith("data-")),
      [
        ["data-event-id", "e"],
        ["data-bar-index", "1"],
        ["data-before", "100"],
        ["data-after", "150"],
        ["data-initial", "120"],
        ["data-duration", "420"],
      ],
    );
    assert.equal(playing.halo, "var(--up)");
    assert.equal(playing.candleOpacity, "0");
    await page.waitForFunction(() => document.getElementById("chart")!.dataset.eventAnimation === undefined);
    const done = await state();
    assert.deepEqual([done.overlays, done.number, done.candleOpacity], [[], null, ""]);
    await page.close();
  });

  test("a chart without the candle element gets only the halo", async () => {
    await openChart({ candle: false });
    assert.equal(await start(), true);
    const playing = await state();
    assert.deepEqual(
      [playing.overlays, playing.body, playing.halo],
      [[["url(#price-plot)", "none", 1]], null, "var(--up)"],
    );
    await page.close();
  });

  test("a newer animation keeps its marks and the hidden candle when an older one ends", async () => {
    await openChart();
    await start();
    await start();
    const { number } = await state();
    await cancelOverlay(0);
    const after = await state();
    assert.deepEqual(
      [after.playing, after.number, after.overlays.length, after.candleOpacity],
      ["playing", number, 1, "0"],
    );
    await cancelOverlay(0);
    const done = await state();
    assert.deepEqual([done.playing, done.overlays.length, done.candleOpacity], [null, 0, ""]);
    await page.close();
  });

  const refusals: [string, { reducedMotion?: boolean }, string, Record<string, unknown>][] = [
    ["the system asks for reduced motion", { reducedMotion: true }, "e", {}],
    ["the graph switched the animation off", {}, "e", { eventAnimation: false }],
    ["the graph asks for reduced motion", {}, "e", { reducedMotion: true }],
    ["no bar holds the event", {}, "missing", {}],
  ];
  for (const [name, options, eventId, settings] of refusals) {
    test(`nothing starts when ${name}`, async () => {
      await openChart(options);
      assert.equal(await start(eventId, settings), false);
      assert.deepEqual((await state()).overlays, []);
      await page.close();
    });
  }
});
