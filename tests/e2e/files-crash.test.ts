// Saves stream into the real host while it is killed at planned moments: an even grid over a life,
// in an order shuffled from a printed seed (KIVO_CRASH_SEED repeats a run). After every kill,
// journal.json must parse and validate, and hold the last acknowledged revision or the one in flight.
import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { it } from "node:test";
import { upsertDay, validateJournal, type Journal } from "../../src/domain.js";
import { createFileClient } from "../../src/norda-files.js";
import { JournalStore } from "../../desktop/store.js";
import { bridgeMissing, HostBridge, temporaryDataDir } from "../support/host-bridge.js";
import { graph, withEvent } from "../support/journals.js";

const KILLS = 200;
/** Kills land anywhere from the bridge's start to several saves later. */
const LONGEST_LIFE_MS = 300;
const SEED = Number(process.env.KIVO_CRASH_SEED ?? 20261216) >>> 0;

/** Mulberry32: a small seeded generator of numbers in 0 … 1. */
function seededRandom(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

/** Every kill time of an even grid over one life, in the seed's order. */
function killSchedule(seed: number, kills: number, longestMs: number): number[] {
  const times = Array.from({ length: kills }, (_, i) => (i * longestMs) / kills);
  const random = seededRandom(seed);
  for (let i = times.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [times[i], times[j]] = [times[j]!, times[i]!];
  }
  return times;
}

async function journalOnDisk(dataDir: string): Promise<Journal | null> {
  let text: string;
  try {
    text = await readFile(join(dataDir, "journal.json"), "utf8");
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "ENOENT") return null;
    throw error;
  }
  return validateJournal(JSON.parse(text));
}

/** Revision r of the stream holds exactly the events "save 1" to "save r". */
function assertConsistent(journal: Journal, context: string): void {
  const texts = journal.events.map((event) => event.text);
  const expected = Array.from({ length: journal.revision }, (_, i) => `save ${i + 1}`);
  assert.deepEqual(texts, expected, context);
}

/** Runs one life of the bridge: start, recover, save until killed. Returns the acknowledged revisions. */
async function lifeUntilKilled(
  dataDir: string,
  first: Journal,
  onDisk: number,
  killAfterMs: number,
): Promise<number[]> {
  const bridge = HostBridge.start(dataDir);
  const timer = setTimeout(() => bridge.kill("SIGKILL"), killAfterMs);
  const acknowledged: number[] = [];
  try {
    const store = new JournalStore("", validateJournal, createFileClient(bridge.invoke));
    const start = await store.init();
    assert.equal(start.notice, undefined, "a start after a kill needs no recovery");
    assert.equal(start.journal?.revision ?? 0, onDisk);
    let journal = start.journal ?? first;
    for (;;) {
      journal = await store.save(withEvent(journal, `save ${journal.revision + 1}`), journal.revision);
      acknowledged.push(journal.revision);
    }
  } catch (error) {
    const { signal } = await bridge.exited;
    if (signal !== "SIGKILL") throw error;
  } finally {
    clearTimeout(timer);
  }
  return acknowledged;
}

it(
  `keeps journal.json whole and every acknowledged save through ${KILLS} kills of the host`,
  { skip: bridgeMissing },
  async (t) => {
    const dataDir = await temporaryDataDir();
    const first = validateJournal(
      upsertDay(graph("Crash"), { date: "2026-01-01", title: "", note: "n".repeat(12000) }),
    );
    let lastAcknowledged = 0;
    let acknowledgedSaves = 0;
    let inFlightLanded = 0;
    const schedule = killSchedule(SEED, KILLS, LONGEST_LIFE_MS);
    t.diagnostic(`kill schedule seed ${SEED} (KIVO_CRASH_SEED=${SEED} repeats it)`);
    try {
      for (let kill = 1; kill <= KILLS; kill += 1) {
        const before = (await journalOnDisk(dataDir))?.revision ?? 0;
        const acknowledged = await lifeUntilKilled(dataDir, first, before, schedule[kill - 1]!);
        acknowledgedSaves += acknowledged.length;
        lastAcknowledged = acknowledged.at(-1) ?? lastAcknowledged;
        const after = await journalOnDisk(dataDir);
        const context = `after kill ${kill} at ${schedule[kill - 1]} ms (seed ${SEED}), last acknowledged revision ${lastAcknowledged}`;
        assert.ok(after !== null || lastAcknowledged === 0, `journal.json is gone ${context}`);
        const revision = after?.revision ?? 0;
        assert.ok(
          revision === lastAcknowledged || revision === lastAcknowledged + 1,
          `revision ${revision} ${context}`,
        );
        if (after) assertConsistent(after, context);
        if (revision === lastAcknowledged + 1) inFlightLanded += 1;
        lastAcknowledged = revision;
      }
    } finally {
      await rm(dataDir, { recursive: true, force: true });
    }
    t.diagnostic(
      `${KILLS} SIGKILLs, ${acknowledgedSaves} acknowledged saves, final revision ${lastAcknowledged}, ` +
        `the save in flight had landed after ${inFlightLanded} kills; journal.json parsed and validated ` +
        `after every kill and no acknowledged save was lost`,
    );
  },
);
