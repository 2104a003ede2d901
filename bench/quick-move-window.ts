// Quick-move presses in the real kivo window on the 100 000-event journal: the page schedules presses
// at fixed times and measures each from its scheduled time (so waiting behind a running save counts)
// to the frame after the overview shows the new value, and the longest stall of the page's main thread
// meanwhile. Needs a display:
//   xvfb-run -a -s "-screen 0 1600x1100x24" node build/ts/bench/quick-move-window.js [presses]
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { KivoDriver, programEnvironment } from "../tests/support/kivo-driver.js";
import { median, percentile, pressJournal } from "./bench-journal.js";
import { PRESS_GOAL_MS } from "./quick-move.js";

const PRESSES = Number(process.argv[2] ?? 20);
const GAPS_MS = [2500, 700];
const SHOWN_LIMIT_MS = 240_000;
// A person looks at the shown journal before pressing; the page finishes its start meanwhile.
const LOOK_MS = 1000;

interface Round {
  results: (number | string)[];
  worstStall: number;
}

// Runs in the page: presses on a schedule, kept in window.__pressRound for the next script to fetch.
const PRESS_ROUND = `
  const [presses, gap] = arguments;
  window.__pressRound = null;
  (async () => {
    const value = () => document.querySelector(".overview .main-value")?.textContent;
    const results = [];
    let worstStall = 0, last = performance.now();
    const probe = setInterval(() => { const now = performance.now(); worstStall = Math.max(worstStall, now - last); last = now; }, 10);
    const start = performance.now() + 50;
    for (let press = 0; press < presses; press++) {
      const planned = start + press * gap;
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, planned - performance.now())));
      const before = value();
      document.querySelector("#quick-move-up").click();
      const limit = performance.now() + 15000;
      while (value() === before && performance.now() < limit) await new Promise((resolve) => setTimeout(resolve, 2));
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      results.push(value() === before ? "refused: " + document.querySelector("#toast")?.textContent : performance.now() - planned);
    }
    await new Promise((resolve) => setTimeout(resolve, 3000));
    clearInterval(probe);
    window.__pressRound = { results, worstStall };
  })();
  done(true);`;

async function untilShown(driver: KivoDriver): Promise<void> {
  const started = Date.now();
  const shown = `done(document.querySelector(".overview .main-value")?.textContent ?? null)`;
  while ((await driver.script(shown).catch(() => null)) === null) {
    if (Date.now() - started > SHOWN_LIMIT_MS) throw new Error("the journal was never shown");
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
}

async function pressRound(driver: KivoDriver, gap: number): Promise<Round> {
  await driver.script(PRESS_ROUND, [PRESSES, gap]);
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const round = (await driver.script(`done(window.__pressRound)`).catch(() => null)) as Round | null;
    if (round) return round;
  }
}

function report(gap: number, round: Round): void {
  const times = round.results.filter((result): result is number => typeof result === "number");
  const refused = round.results.filter((result) => typeof result === "string");
  const verdict = percentile(times, 0.95) <= PRESS_GOAL_MS ? "within" : "OVER";
  console.log(
    `  ${gap} ms apart: median ${median(times).toFixed(0)} ms, p95 ${percentile(times, 0.95).toFixed(0)} ms ` +
      `(goal ${PRESS_GOAL_MS} ms, ${verdict}); longest main-thread stall ${round.worstStall.toFixed(0)} ms; ` +
      `each: ${times.map((time) => time.toFixed(0)).join(", ")}${refused.length ? `; ${refused.join("; ")}` : ""}`,
  );
}

const scratch = mkdtempSync(join(tmpdir(), "kivo-press-window-"));
const dataDir = join(scratch, "data");
mkdirSync(dataDir);
writeFileSync(join(dataDir, "journal.json"), JSON.stringify(pressJournal()));
writeFileSync(join(dataDir, "preferences.json"), JSON.stringify({ initialized: true }));
const driver = await KivoDriver.start(programEnvironment(dataDir, scratch));
try {
  await untilShown(driver);
  await new Promise((resolve) => setTimeout(resolve, LOOK_MS));
  console.log(
    "quick-move presses in the kivo window on 100 000 events, scheduled time to the new value painted:",
  );
  for (const gap of GAPS_MS) report(gap, await pressRound(driver, gap));
} finally {
  driver.stop();
  rmSync(scratch, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}
