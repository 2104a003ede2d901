// The chart in the real program and in Chromium on the browser bridge: the same journal gives the
// same candles, price and time labels, value tag, range texts and summary.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  createJournal,
  localDate,
  shiftDate,
  upsertEvent,
  validateJournal,
  type Journal,
} from "../../src/domain.js";
import {
  eventually,
  KivoDriver,
  programEnvironment,
  windowTestSkip,
  windowTool,
} from "../support/kivo-driver.js";
import { ARTIFACTS, gotoShell, openShell, servePage } from "./shell-page.js";

let scratch = "";
before(async () => {
  scratch = await mkdtemp(join(tmpdir(), "kivo-host-chart-"));
});
after(async () => {
  await rm(scratch, { recursive: true, force: true });
});

/** Thirty days of events ending today, so that the day chart's automatic window holds them all. */
function recentJournal(): Journal {
  let journal = createJournal("LIFEUSDT", 1000, "dark");
  const today = localDate();
  for (let day = 29; day >= 0; day--) {
    for (let k = 0; k <= day % 2; k++) {
      const delta = ((day * 7 + k * 5) % 23) - 10 || 4;
      journal = upsertEvent(journal, {
        date: shiftDate(today, -day),
        time: k ? "15:30" : "09:10",
        text: "шаг",
        delta,
      });
    }
  }
  return validateJournal(journal);
}

// Chromium opens at the program's window size, so that labels left out near the value tag match too.
const PICTURE = `(() => ({
  size: { width: innerWidth, height: innerHeight },
  candles: [...document.querySelectorAll("#chart-svg :is(.candle-bodies, .gap-candles)")]
    .flatMap((p) => [...p.getAttribute("d").matchAll(/M([-\\d.]+)/g)].map((m) => [Number(m[1]), p.dataset.tone[0]]))
    .sort((a, b) => a[0] - b[0]).map((c) => c[1]).join(""),
  prices: [...document.querySelectorAll("#chart-svg .price-label")].map((l) => l.textContent),
  times: [...document.querySelectorAll("#chart-svg .time-label")].map((l) => l.textContent),
  tag: document.querySelector("#chart-svg .value-tag text")?.textContent,
  range: document.getElementById("range-label")?.textContent,
  change: document.getElementById("range-change")?.textContent,
  summary: document.querySelector(".market-summary")?.textContent,
}))()`;

describe("chart in the program", { skip: windowTestSkip }, () => {
  test("the program and Chromium on the browser bridge draw the same day chart", async () => {
    const journal = recentJournal();
    const dataDir = join(scratch, "data");
    mkdirSync(dataDir, { recursive: true });
    writeFileSync(join(dataDir, "journal.json"), JSON.stringify(journal, null, 2));
    const env = programEnvironment(dataDir, scratch);
    const driver = await KivoDriver.start(env);
    let inProgram: Record<string, unknown>;
    try {
      inProgram = (await eventually(
        () => driver.script(`done(document.querySelector("#chart-svg .value-tag") ? ${PICTURE} : null)`),
        (picture) => picture !== null,
      )) as Record<string, unknown>;
    } finally {
      driver.stop();
    }
    assert.ok(inProgram, "the program never drew the chart");

    const served = await servePage();
    try {
      const { page, context } = await openShell(
        served,
        { journal },
        inProgram.size as { width: number; height: number },
      );
      await gotoShell(page, served.url);
      await page.waitForSelector("#chart-svg .value-tag");
      const inChromium = await page.evaluate(PICTURE);
      await context.close();
      assert.equal(String(inProgram.candles).length, 30);
      assert.deepEqual(inProgram, inChromium);
    } finally {
      await served.close();
    }
  });

  test("an interval button's tip goes once the pointer moves on to the chart, though the button keeps focus", async () => {
    const dataDir = join(scratch, "tips");
    mkdirSync(dataDir, { recursive: true });
    writeFileSync(join(dataDir, "journal.json"), JSON.stringify(recentJournal(), null, 2));
    // A program that ran before: no first-run dialog over the chart.
    writeFileSync(join(dataDir, "preferences.json"), JSON.stringify({ initialized: true }));
    const driver = await KivoDriver.start(programEnvironment(dataDir, scratch));
    try {
      await eventually(
        () => driver.script(`done(!!document.querySelector("#chart-svg .value-tag"))`),
        (drawn) => drawn === true,
      );
      // The button takes the pointer once the opening entrance has ended.
      const button = (await eventually(
        () =>
          driver.script(
            `const target = document.querySelector('[data-interval="60"]');
             const box = target.getBoundingClientRect();
             const x = box.left + box.width / 2, y = box.top + box.height / 2;
             done({ x, y, ready: document.elementFromPoint(x, y) === target })`,
          ),
        (point) => (point as { ready: boolean }).ready,
      )) as { x: number; y: number };
      await driver.clickAt(button.x, button.y);
      const clicked = (await driver.script(
        `done({ focus: document.activeElement?.dataset.interval, tip: !!document.getElementById("tool-tip") })`,
      )) as { focus: string; tip: boolean };
      assert.deepEqual(clicked, { focus: "60", tip: true }, "the pressed button keeps focus and its tip");
      const centre = (await driver.script(
        `const box = document.getElementById("chart").getBoundingClientRect();
         done({ x: box.left + box.width / 2, y: box.top + box.height / 2 })`,
      )) as { x: number; y: number };
      await driver.movePointer(centre.x, centre.y);
      const after = (await eventually(
        () =>
          driver.script(
            `done({ focus: document.activeElement?.dataset.interval, tip: !!document.getElementById("tool-tip") })`,
          ),
        (value) => (value as { tip: boolean }).tip === false,
      )) as { focus: string; tip: boolean };
      assert.deepEqual(after, { focus: "60", tip: false });
    } finally {
      driver.stop();
    }
  });

  test("the pointer over a bar in the window brings its card beside the bar, and the card stays up", async () => {
    const dataDir = join(scratch, "card");
    mkdirSync(dataDir, { recursive: true });
    writeFileSync(join(dataDir, "journal.json"), JSON.stringify(recentJournal(), null, 2));
    writeFileSync(join(dataDir, "preferences.json"), JSON.stringify({ initialized: true }));
    const driver = await KivoDriver.start(programEnvironment(dataDir, scratch));
    try {
      // A bar left of the middle, once the chart has settled where the pointer will find it.
      const bar = (await eventually(
        () =>
          driver.script(
            `(async () => { const shell = await import("/app.js"); const frame = shell.currentFrame();
             if (!frame) return done(null);
             const chart = document.getElementById("chart"); const box = chart.getBoundingClientRect();
             const g = frame.geometry; const scale = Math.min(chart.clientWidth / g.width, chart.clientHeight / g.height);
             const index = Math.floor(frame.bars.length / 3); const visual = frame.visual[index];
             const x = box.left + chart.clientLeft + g.x(index) * scale;
             const y = box.top + chart.clientTop + g.y((visual.high + visual.low) / 2) * scale;
             done({ x, y, half: (g.bw / 2) * scale, ready: document.elementFromPoint(x, y)?.closest("#chart") !== null }); })()`,
          ),
        (point) => (point as { ready: boolean } | null)?.ready === true,
      )) as { x: number; y: number; half: number };
      await driver.movePointer(bar.x, bar.y);
      const card = `const card = document.getElementById("hover-card"); const box = card?.getBoundingClientRect();
        done(card ? { left: box.left, right: box.right, text: card.textContent } : null)`;
      await eventually(
        () => driver.script(card),
        (value) => value !== null,
      );
      // Still up well past the delays that drop a card the pointer has left.
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const held = (await driver.script(card)) as { left: number; right: number; text: string } | null;
      assert.ok(held !== null, "the card went while the pointer stayed on its bar");
      assert.ok(
        held.right <= bar.x - bar.half || held.left >= bar.x + bar.half,
        JSON.stringify({ held, bar }),
      );
      assert.match(held.text, /Открыть день/);
      assert.ok(
        (await windowTool("shot", String(await driver.programPid()), join(ARTIFACTS, "host-chart-card.png")))
          .ok,
      );
    } finally {
      driver.stop();
    }
  });
});
