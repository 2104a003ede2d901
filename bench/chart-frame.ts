// One chart frame in headless Chromium on a journal of 100 000 events: median and 95th percentile of
// one `drawChart` (window, bars, display bars, picture, labels), alone and with the browser's layout
// of the new picture, at 2400 bars on the 1-minute and the day frame and at 500 bars, beside
// lightweight-charts given the same bars (setData, fitting the time scale and one synchronous
// render through takeScreenshot), in milliseconds.
import type { Page } from "playwright-core";
import { gotoShell, openShell, servePage } from "../tests/e2e/shell-page.js";
import { EVENTS, benchJournal, median, percentile } from "./bench-journal.js";

type ShellModule = typeof import("../src/app/index.js");

interface Scenario {
  name: string;
  interval: number;
  bars: number;
}

const RUNS = 41;
const LIGHTWEIGHT_CHARTS = new URL(
  "../../../node_modules/lightweight-charts/dist/lightweight-charts.standalone.production.js",
  import.meta.url,
).pathname;
const SCENARIOS: Scenario[] = [
  { name: "1-minute frame, 2400 bars (canvas)", interval: 1, bars: 2400 },
  { name: "day frame, 2400 bars (canvas)", interval: 1440, bars: 2400 },
  { name: "1-minute frame, 500 bars (vector)", interval: 1, bars: 500 },
  { name: "day frame, 500 bars (vector)", interval: 1440, bars: 500 },
];

interface Timings {
  bars: number;
  kivo: number[];
  kivoLaidOut: number[];
  lightweight: number[];
}

/** Draws the scenario's frame RUNS times in the page and lightweight-charts as often on its bars. */
function measure(page: Page, scenario: Scenario, lastDate: string): Promise<Timings> {
  return page.evaluate(
    async ({ scenario, runs, lastDate }) => {
      const shell = (await import("/app.js" as string)) as ShellModule;
      shell.resetViewport(scenario.interval);
      // The window ends on the journal's last day, whatever today is.
      shell.chartView.fixWindow(
        scenario.interval,
        scenario.interval < 1440
          ? { count: scenario.bars * scenario.interval, end: Date.parse(`${lastDate}T18:00:00Z`) / 60_000 }
          : { span: scenario.bars, end: lastDate },
      );
      // Each run follows a rendered frame, as a redraw in use does.
      const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const kivo: number[] = [];
      const kivoLaidOut: number[] = [];
      for (let run = 0; run < runs; run++) {
        await nextFrame();
        const start = performance.now();
        shell.drawChart();
        kivo.push(performance.now() - start);
        // Reading a layout figure makes the browser lay out the new picture now.
        void document.body.offsetHeight;
        kivoLaidOut.push(performance.now() - start);
      }
      const frame = shell.currentFrame()!;
      const bars = frame.bars.map((bar, i) => ({
        time: (frame.geometry.times[i]! - (bar.from === undefined ? 1440 : 0)) * 60,
        open: bar.open,
        high: bar.high,
        low: bar.low,
        close: bar.close,
      }));
      const volume = frame.bars.map((bar, i) => ({
        time: bars[i]!.time,
        value: bar.events.reduce((sum, event) => sum + Math.abs(event.delta), 0),
      }));
      const host = document.createElement("div");
      const box = document.getElementById("chart")!.getBoundingClientRect();
      host.style.cssText = `position:fixed;left:0;top:0;width:${box.width}px;height:${box.height}px;z-index:9`;
      document.body.append(host);
      const charts = (window as unknown as { LightweightCharts: typeof import("lightweight-charts") })
        .LightweightCharts;
      const chart = charts.createChart(host, { width: box.width, height: box.height });
      const candles = chart.addSeries(charts.CandlestickSeries);
      const histogram = chart.addSeries(charts.HistogramSeries, { priceScaleId: "" });
      histogram.priceScale().applyOptions({ scaleMargins: { top: 0.8, bottom: 0 } });
      const lightweight: number[] = [];
      for (let run = 0; run < runs; run++) {
        await nextFrame();
        const start = performance.now();
        candles.setData(bars as never);
        histogram.setData(volume as never);
        chart.timeScale().fitContent();
        chart.takeScreenshot();
        lightweight.push(performance.now() - start);
      }
      chart.remove();
      host.remove();
      return { bars: bars.length, kivo, kivoLaidOut, lightweight };
    },
    { scenario, runs: RUNS, lastDate },
  );
}

type Gesture = "pan" | "wheel" | "pinch";
const GESTURE_STEPS = 61;

/**
 * One scripted gesture on the chart at 2400 one-minute bars: each step dispatches its pointer or
 * wheel event and times the animation frame that applies it, from a callback registered before the
 * event to one registered after it, with the browser's layout of the new picture.
 */
function gestureFrames(page: Page, gesture: Gesture, lastDate: string): Promise<number[]> {
  return page.evaluate(
    async ({ gesture, steps, lastDate }) => {
      const shell = (await import("/app.js" as string)) as ShellModule;
      shell.resetViewport(1);
      shell.chartView.fixWindow(1, { count: 2400, end: Date.parse(`${lastDate}T18:00:00Z`) / 60_000 });
      shell.drawChart();
      const chart = document.getElementById("chart")!;
      const box = chart.getBoundingClientRect();
      const y = box.top + box.height * 0.3;
      const x = box.left + box.width * 0.5;
      const pointer = (type: string, id: number, px: number, touch = false) =>
        chart.dispatchEvent(
          new PointerEvent(type, {
            pointerId: id,
            pointerType: touch ? "touch" : "mouse",
            isPrimary: id === 1,
            button: type === "pointermove" ? -1 : 0,
            buttons: type === "pointerup" ? 0 : 1,
            clientX: px,
            clientY: y,
            bubbles: true,
            cancelable: true,
          }),
        );
      const frameOf = (step: () => void) =>
        new Promise<number>((resolve) => {
          let start = 0;
          requestAnimationFrame(() => (start = performance.now()));
          step();
          requestAnimationFrame(() => {
            void document.body.offsetHeight;
            resolve(performance.now() - start);
          });
        });
      const times: number[] = [];
      if (gesture === "pan") pointer("pointerdown", 1, x);
      if (gesture === "pinch") {
        pointer("pointerdown", 1, x - 40, true);
        pointer("pointerdown", 2, x + 40, true);
      }
      for (let i = 1; i <= steps; i++) {
        times.push(
          await frameOf(() => {
            if (gesture === "pan") pointer("pointermove", 1, x + i * 4);
            if (gesture === "wheel") {
              chart.dispatchEvent(
                new WheelEvent("wheel", {
                  deltaY: i % 2 ? 60 : -60,
                  clientX: x,
                  clientY: y,
                  bubbles: true,
                  cancelable: true,
                }),
              );
            }
            if (gesture === "pinch") {
              pointer("pointermove", 1, x - 40 - (i % 20) * 3, true);
              pointer("pointermove", 2, x + 40 + (i % 20) * 3, true);
            }
          }),
        );
      }
      if (gesture === "pan") pointer("pointerup", 1, x + steps * 4);
      if (gesture === "pinch") {
        pointer("pointerup", 1, x, true);
        pointer("pointerup", 2, x, true);
      }
      return times;
    },
    { gesture, steps: GESTURE_STEPS, lastDate },
  );
}

/** The timed runs: the first one only warms the code paths. */
function timed(samples: number[]): number[] {
  return samples.slice(1);
}

function figures(samples: number[]): string {
  const rest = timed(samples);
  return `median ${median(rest).toFixed(2).padStart(7)} ms, p95 ${percentile(rest, 0.95).toFixed(2).padStart(7)} ms`;
}

/** A figure against its goal, and whether it meets it. */
function verdict(value: number, goal: number, unit: string): string {
  return `${value.toFixed(2)}${unit} (goal at most ${goal.toFixed(1)}${unit}: ${value <= goal ? "met" : "missed"})`;
}

const RATIO_GOAL = 1.0;
const GESTURE_P95_GOAL = 16;

const journal = benchJournal();
const lastDate = journal.events.at(-1)!.date;
const served = await servePage();
try {
  const { page, context } = await openShell(served, { journal }, { width: 1600, height: 1000 });
  await gotoShell(page, served.url);
  await page.waitForSelector("#chart-svg");
  await page.addScriptTag({ path: LIGHTWEIGHT_CHARTS });
  console.log(
    `journal: ${EVENTS} events, last day ${lastDate}; ${RUNS - 1} timed runs each, Chromium 1600 × 1000`,
  );
  for (const scenario of SCENARIOS) {
    const { bars, kivo, kivoLaidOut, lightweight } = await measure(page, scenario, lastDate);
    console.log(`${scenario.name} — ${bars} bars`);
    console.log(`  drawChart          ${figures(kivo)}`);
    console.log(`  drawChart + layout ${figures(kivoLaidOut)}`);
    console.log(`  lightweight-charts ${figures(lightweight)}`);
    const ratio = median(timed(kivoLaidOut)) / median(timed(lightweight));
    console.log(
      `  ratio of medians, drawChart + layout / lightweight-charts: ${verdict(ratio, RATIO_GOAL, "×")}`,
    );
  }
  console.log("gestures at 2400 one-minute bars, frame time with layout");
  for (const gesture of ["pan", "wheel", "pinch"] as const) {
    const frames = await gestureFrames(page, gesture, lastDate);
    const p95 = percentile(timed(frames), 0.95);
    console.log(`  ${gesture.padEnd(18)} ${figures(frames)}; p95 ${verdict(p95, GESTURE_P95_GOAL, " ms")}`);
  }
  await context.close();
} finally {
  await served.close();
}
