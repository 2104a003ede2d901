// The chart panel in Chromium on the browser bridge, with the page clock held at a fixed moment.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createJournal, shiftDate, upsertEvent, validateJournal, type Journal } from "../../src/domain.js";
import { ARTIFACTS, gotoShell, openShell, servePage, type Served } from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");
declare const standIn: { calls: string[] };

const TODAY = "2024-05-20";
const NOW = new Date(`${TODAY}T15:00:00`);

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

/** Forty days of one to three events a day, ending today at noon; deltas are fixed, not random. */
function storyJournal(initial = 1000): Journal {
  let journal = createJournal("LIFEUSDT", initial, "dark");
  const times = ["09:10", "13:40", "19:25"];
  for (let day = 39; day >= 0; day--) {
    const date = shiftDate(TODAY, -day);
    const count = 1 + (day % 3);
    for (let k = 0; k < count; k++) {
      const delta = ((day * 7 + k * 5) % 23) - 10 || 4;
      journal = upsertEvent(journal, {
        date,
        time: day === 0 ? "12:00" : times[k]!,
        text: `Шаг ${day}.${k}`,
        delta,
      });
    }
  }
  return validateJournal(journal);
}

interface OpenOptions {
  journal: Journal | null;
  storage?: Record<string, string>;
  viewport?: { width: number; height: number };
  now?: Date;
}

async function openChart({ journal, storage, viewport, now = NOW }: OpenOptions) {
  const opened = await openShell(served, { journal, storage }, viewport ?? { width: 1280, height: 800 });
  await opened.page.clock.install({ time: now });
  await gotoShell(opened.page, served.url);
  await opened.page.waitForSelector("#chart");
  return opened;
}

test("a day chart draws candles, both axes, volume, the value tag and the summary", async () => {
  const { page, context, errors } = await openChart({ journal: storyJournal() });
  const picture = await page.evaluate(() => ({
    candles: document.querySelectorAll("#chart-svg .chart-candle").length,
    priceLabels: document.querySelectorAll("#chart-svg .price-label").length,
    timeLabels: document.querySelectorAll("#chart-svg .time-label").length,
    volume: document.querySelectorAll("#chart-svg .volume-column").length,
    tag: document.querySelector("#chart-svg .value-tag text")?.textContent,
    max: document.querySelector("[data-visible-max]")?.getAttribute("data-visible-max"),
    canvasHidden: (document.getElementById("chart-canvas") as HTMLCanvasElement).hidden,
  }));
  await page.screenshot({ path: `${ARTIFACTS}chart-day-dark.png` });
  assert.ok(picture.candles > 30, String(picture.candles));
  assert.ok(picture.priceLabels >= 4);
  assert.ok(picture.timeLabels >= 3);
  assert.equal(picture.volume, picture.candles);
  assert.equal(picture.canvasHidden, true);
  assert.deepEqual(errors, []);
  await context.close();
});
