// The desktop bridge inside the real program: the page boots on it, saves reach journal.json through
// the host's file service, and a window close waits for every queued save.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { createJournal, upsertEvent, validateJournal, type Journal } from "../../src/domain.js";
import {
  closeUntil,
  eventually,
  KivoDriver,
  processEnded,
  programEnvironment,
  windowTestSkip,
  windowTool,
} from "../support/kivo-driver.js";

const ARTIFACTS = new URL("../../../../test-artifacts/", import.meta.url).pathname;
let scratch = "";
before(async () => {
  scratch = await mkdtemp(join(tmpdir(), "kivo-desktop-bridge-"));
});
after(async () => {
  await rm(scratch, { recursive: true, force: true });
});

const environment = (dataDir: string): NodeJS.ProcessEnv => programEnvironment(dataDir, scratch);

/** A chain of documents, each one more event than the one before. */
function savedChain(first: Journal, count: number): Journal[] {
  const chain: Journal[] = [];
  let journal = first;
  for (let i = 0; i < count; i++) {
    journal = validateJournal(
      upsertEvent(journal, {
        date: "2026-04-01",
        time: "09:00",
        text: `запись ${i}`,
        delta: 1,
        unit: "points",
      }),
    );
    chain.push(journal);
  }
  return chain;
}

async function bootedDriver(dataDir: string): Promise<KivoDriver> {
  const driver = await KivoDriver.start(environment(dataDir));
  const ready = await eventually(
    () => driver.script("done(typeof window.desktop)"),
    (kind) => kind === "object",
  );
  assert.equal(ready, "object", "the page never installed the desktop object");
  return driver;
}

async function journalOnDisk(dataDir: string): Promise<Journal> {
  return validateJournal(JSON.parse(await readFile(join(dataDir, "journal.json"), "utf8")));
}

describe("desktop bridge in the program", { skip: windowTestSkip }, () => {
  test("loads, saves to journal.json, and a close request with saves queued closes after the last one", async () => {
    const dataDir = join(scratch, "data");
    const driver = await bootedDriver(dataDir);
    try {
      assert.deepEqual(await driver.script("window.desktop.load().then((r) => done(r.journal))"), null);
      const created = (await driver.script(
        "window.desktop.createGraph(arguments[0]).then(done, (e) => done(e.message))",
        [validateJournal(createJournal("Окно", 100))],
      )) as Journal;
      assert.equal(created.revision, 1);
      assert.equal((await journalOnDisk(dataDir)).id, created.id);

      const pid = await driver.programPid();
      const frame = await driver.script(
        `done({
           dragRegions: document.querySelectorAll(".titlebar[data-norda-drag-region], .titlebar > span[data-norda-drag-region]").length,
           app: document.getElementById("app")?.childElementCount ?? 0,
           fatal: document.querySelector(".fatal-screen") !== null,
         })`,
      );
      assert.deepEqual(frame, { dragRegions: 3, app: (frame as { app: number }).app, fatal: false });
      assert.ok((frame as { app: number }).app > 0, "the shell drew nothing");
      mkdirSync(ARTIFACTS, { recursive: true });
      assert.ok(
        (await windowTool("shot", String(pid), join(ARTIFACTS, "host-frame.png"))).ok,
        "no screenshot",
      );

      const chain = savedChain(created, 8);
      await driver.script(
        `window.saved = [];
         arguments[0].forEach((journal, i) =>
           window.desktop.save(journal, i + 1, false).then((s) => window.saved.push(s.revision)));
         done()`,
        [chain],
      );
      // Asking again re-runs the same close protocol, which still waits for every queued save.
      assert.ok(await closeUntil(pid, async () => processEnded(pid)), "the program never closed");
      const stored = await journalOnDisk(dataDir);
      assert.equal(stored.revision, 9);
      assert.equal(stored.events.length, 8);
    } finally {
      driver.stop();
    }

    const again = await bootedDriver(dataDir);
    try {
      const loaded = (await again.script("window.desktop.load().then((r) => done(r.journal))")) as Journal;
      assert.deepEqual([loaded.revision, loaded.events.length], [9, 8]);
    } finally {
      again.stop();
    }
  });
});
