// Quick moves in the real program: four fast presses, then the window's close. Every press reaches
// journal.json through the host's file service, and the program opens again on the same value.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { createJournal, validateJournal, type Journal } from "../../src/domain.js";
import {
  closeUntil,
  eventually,
  KivoDriver,
  processEnded,
  programEnvironment,
  windowTestSkip,
} from "../support/kivo-driver.js";

let scratch = "";
before(async () => {
  scratch = await mkdtemp(join(tmpdir(), "kivo-host-quick-"));
});
after(async () => {
  await rm(scratch, { recursive: true, force: true });
});

const SHOWN_VALUE = `done(document.querySelector(".overview .main-value")?.textContent ?? null)`;
const ru = (n: number) => new Intl.NumberFormat("ru-RU", { maximumFractionDigits: 2 }).format(n);

async function openedOn(dataDir: string): Promise<KivoDriver> {
  const driver = await KivoDriver.start(programEnvironment(dataDir, scratch));
  const value = await eventually(
    () => driver.script(SHOWN_VALUE),
    (shown) => shown !== null,
  );
  assert.notEqual(value, null, "the program never showed the graph's value");
  return driver;
}

describe("quick moves in the program", { skip: windowTestSkip }, () => {
  test("four fast presses and a close: all four are on disk and the program opens on the same value", async () => {
    const dataDir = join(scratch, "data");
    mkdirSync(dataDir, { recursive: true });
    const journal = createJournal("LIFEUSDT", 1000);
    journal.settings.reducedMotion = true;
    writeFileSync(join(dataDir, "journal.json"), JSON.stringify(validateJournal(journal), null, 2));
    // A returning user: the first start's question was answered.
    writeFileSync(join(dataDir, "preferences.json"), JSON.stringify({ initialized: true }));

    const driver = await openedOn(dataDir);
    try {
      for (let press = 0; press < 4; press++) await driver.click("#quick-move-up");
      // Each press adds 0.2 % of the value, rounded to cents: 1000 → 1002 → 1004 → 1006.01 → 1008.02.
      const shown = await eventually(
        () => driver.script(SHOWN_VALUE),
        (text) => text === ru(1008.02),
      );
      assert.equal(shown, ru(1008.02));
      const pid = await driver.programPid();
      assert.ok(await closeUntil(pid, async () => processEnded(pid)), "the program never closed");
    } finally {
      driver.stop();
    }

    const stored = validateJournal(
      JSON.parse(await readFile(join(dataDir, "journal.json"), "utf8")),
    ) as Journal;
    const live = stored.events.filter((event) => event.deletedAt === null);
    const total = live.reduce((sum, event) => sum + event.delta, 0);
    const presses = live.reduce((sum, event) => sum + (event.quickMove?.count ?? 0), 0);
    assert.deepEqual([Math.round(total * 100) / 100, presses], [8.02, 4]);

    const again = await openedOn(dataDir);
    try {
      assert.equal(await again.script(SHOWN_VALUE), ru(1008.02));
    } finally {
      again.stop();
    }
  });
});
