// Saving a journal of 100 000 events through the real file service (kivo-bridge), next to writing and
// fsyncing the same bytes directly, in one run. Prints milliseconds per save and their ratio.
import { open, rm } from "node:fs/promises";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { createJournal, validateJournal, type Journal } from "../src/domain.js";
import { createFileClient } from "../src/norda-files.js";
import { JournalStore, serialize } from "../desktop/store.js";
import { bridgeMissing, HostBridge, temporaryDataDir } from "../tests/support/host-bridge.js";

const EVENTS = 100_000;
const ROUNDS = 8;

function largeJournal(): Journal {
  const base = createJournal("Bench", 1000);
  const stamp = base.createdAt;
  const events = Array.from({ length: EVENTS }, (_, i) => {
    const day = new Date(Date.UTC(2000, 0, 1) + Math.floor(i / 12) * 86_400_000).toISOString().slice(0, 10);
    return {
      id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
      date: day,
      createdAt: stamp,
      updatedAt: stamp,
      deletedAt: null,
      time: `${String(8 + (i % 12)).padStart(2, "0")}:00`,
      order: i % 12,
      text: `Event number ${i} of the benchmark journal`,
      delta: i % 2 === 0 ? 1.25 : -1,
      unit: "points",
    };
  });
  return validateJournal({ ...base, events });
}

async function timed(work: () => Promise<unknown>): Promise<number> {
  const started = performance.now();
  await work();
  return performance.now() - started;
}

const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? Number.NaN;
};

async function writeAndFsync(path: string, text: string): Promise<void> {
  const handle = await open(path, "w");
  try {
    await handle.writeFile(text);
    await handle.sync();
  } finally {
    await handle.close();
  }
}

async function main(): Promise<void> {
  if (bridgeMissing) throw new Error(bridgeMissing);
  const journal = largeJournal();
  const bytes = Buffer.byteLength(serialize(journal));
  const dataDir = await temporaryDataDir();
  const bridge = HostBridge.start(dataDir);
  try {
    const store = new JournalStore("", validateJournal, createFileClient(bridge.invoke));
    await store.init();
    await store.save(journal, 0);
    const saves: number[] = [];
    const direct: number[] = [];
    const directPath = join(dataDir, "direct.json");
    for (let round = 0; round < ROUNDS; round += 1) {
      const current = store.current as Journal;
      saves.push(await timed(() => store.save(current, current.revision)));
      const text = serialize(store.current);
      direct.push(await timed(() => writeAndFsync(directPath, text)));
    }
    const validation = await timed(async () => validateJournal(journal));
    const serialization = await timed(async () => serialize(journal));
    const save = median(saves);
    const write = median(direct);
    console.log(
      `journal: ${EVENTS} events, ${(bytes / 1048576).toFixed(1)} MiB of JSON; median of ${ROUNDS} rounds`,
    );
    console.log(`store save through kivo-bridge: ${save.toFixed(1)} ms`);
    console.log(
      `  of which validateJournal ${validation.toFixed(0)} ms, serialisation ${serialization.toFixed(0)} ms`,
    );
    console.log(`direct write + fsync:           ${write.toFixed(1)} ms`);
    console.log(`ratio: ${(save / write).toFixed(2)}x (target at most 1.5x)`);
  } finally {
    await bridge.close();
    await rm(dataDir, { recursive: true, force: true });
  }
}

await main();
