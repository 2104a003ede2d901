// Saving a journal of 100 000 events through the real file service, next to writing and fsyncing the
// same bytes directly, in one run. Prints median milliseconds per save and their ratios:
// - the whole store save through kivo-bridge (validation, serialisation, stdio transport, file steps);
// - the host's part of a save through the real kivo window: the file commands of one store save sent
//   from the page over the window's message handler (transport and file steps, no validation or
//   serialisation), against the same file steps done directly (each write a write + fsync).
// The window part needs a display: xvfb-run -a -s "-screen 0 1600x1100x24" node build/ts/bench/store-save.js
import { mkdir, open, readFile, readdir, rm, unlink } from "node:fs/promises";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { createJournal, validateJournal, type Journal } from "../src/domain.js";
import { createFileClient } from "../src/norda-files.js";
import { serializeInParts } from "../desktop/journal-text.js";
import { JournalStore } from "../desktop/store.js";
import { bridgeMissing, HostBridge, temporaryDataDir } from "../tests/support/host-bridge.js";
import type { HostInvoke } from "../tests/support/memory-files.js";
import { KivoDriver, windowTestSkip } from "../tests/support/kivo-driver.js";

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

/** The stored form of a document, as the store writes it. */
const serialize = (document: unknown): string => JSON.stringify(document, null, 2);

async function timed(work: () => Promise<unknown>): Promise<number> {
  const started = performance.now();
  await work();
  return performance.now() - started;
}

const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? Number.NaN;
};

/** Writes (or with "a" appends) the bytes and flushes them, as each host file step does. */
async function writeAndFsync(path: string, text: string | Buffer, flags: "w" | "a" = "w"): Promise<void> {
  const handle = await open(path, flags);
  try {
    await handle.writeFile(text);
    await handle.sync();
  } finally {
    await handle.close();
  }
}

/** One profile_io request of a save; `data` stands for the characters [from, to) of the journal's text. */
interface FileStep {
  op: string;
  file: string;
  target?: string;
  data?: [number, number];
}

/** Passes every request on and keeps the file steps it saw, without their text. */
function recording(invoke: HostInvoke, steps: FileStep[]): HostInvoke {
  let written = 0; // a write starts the text, each append goes on from where the last part ended
  return (command, args) => {
    if (command === "profile_io") {
      const { op, file, target, data } = args as { op: string; file: string; target?: string; data?: string };
      if (op === "write") written = 0;
      steps.push({
        op,
        file,
        ...(target === undefined ? {} : { target }),
        ...(data === undefined ? {} : { data: [written, (written += data.length)] }),
      });
    }
    return invoke(command, args);
  };
}

/** The same file steps done directly in `folder`: each write is a plain write + fsync of the bytes. */
async function directSteps(folder: string, steps: FileStep[], text: string): Promise<void> {
  const at = (name: string) => join(folder, name);
  for (const step of steps) {
    const target = step.target === undefined ? "" : at(step.target);
    const data = step.data ? text.slice(...step.data) : "";
    if (step.op === "write") await writeAndFsync(at(step.file), data);
    else if (step.op === "append") await writeAndFsync(at(step.file), data, "a");
    else if (step.op === "copy") await writeAndFsync(target, await readFile(at(step.file)));
    else if (step.op === "rename") {
      await writeAndFsync(target, await readFile(at(step.file)));
      await unlink(at(step.file));
    } else if (step.op === "list") await readdir(at(step.file));
    else if (step.op === "read") await readFile(at(step.file));
    else if (step.op === "mkdir") await mkdir(at(step.file), { recursive: true });
    else if (step.op === "remove") await unlink(at(step.file));
  }
}

// Replays the steps from the page of the real window; the text is read once through the host.
const REPLAY_SCRIPT = `
  const [steps] = arguments;
  const host = window.__kivoHost;
  (async () => {
    window.benchText ??= await host.invoke("profile_io", { op: "read", file: "journal.json" });
    const started = performance.now();
    for (const { data, ...step } of steps)
      await host.invoke("profile_io", data ? { ...step, data: window.benchText.slice(...data) } : step);
    return performance.now() - started;
  })().then(done, (error) => done({ error: String(error?.message ?? error) }));`;

interface WindowFigures {
  host: number;
  direct: number;
}

async function windowPart(dataDir: string, steps: FileStep[], text: string): Promise<WindowFigures> {
  const directDir = join(dataDir, "direct");
  const runtimeDir = join(dataDir, "runtime");
  await mkdir(join(directDir, "backups"), { recursive: true });
  await mkdir(runtimeDir, { recursive: true });
  await writeAndFsync(join(directDir, "journal.json"), text);
  const env = {
    ...process.env,
    TARVO_DATA_DIR: dataDir,
    XDG_RUNTIME_DIR: runtimeDir,
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    WEBKIT_DISABLE_DMABUF_RENDERER: "1",
  };
  const driver = await KivoDriver.start(env);
  try {
    // A page of the interface's origin without the interface's code, so only the benchmark talks.
    await driver.open("kivo://app/empty.html");
    const host: number[] = [];
    const direct: number[] = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      const answer = await driver.script(REPLAY_SCRIPT, [steps]);
      if (typeof answer !== "number")
        throw new Error(`replay in the window failed: ${JSON.stringify(answer)}`);
      host.push(answer);
      direct.push(await timed(() => directSteps(directDir, steps, text)));
    }
    return { host: median(host), direct: median(direct) };
  } finally {
    driver.stop();
  }
}

async function main(): Promise<void> {
  if (bridgeMissing) throw new Error(bridgeMissing);
  const journal = largeJournal();
  const bytes = Buffer.byteLength(serialize(journal));
  const dataDir = await temporaryDataDir();
  const bridge = HostBridge.start(dataDir);
  const steps: FileStep[] = [];
  try {
    const store = new JournalStore("", validateJournal, createFileClient(recording(bridge.invoke, steps)));
    await store.init();
    await store.save(journal, 0);
    const saves: number[] = [];
    const direct: number[] = [];
    const directPath = join(dataDir, "direct.json");
    for (let round = 0; round < ROUNDS; round += 1) {
      const current = store.current as Journal;
      steps.length = 0; // the file steps of the last save stay, a save like every save after the first
      saves.push(await timed(() => store.save(current, current.revision)));
      const text = serialize(store.current);
      direct.push(await timed(() => writeAndFsync(directPath, text)));
    }
    const validation = await timed(async () => validateJournal(journal));
    const serialization = await timed(() => serializeInParts(journal));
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
    console.log(`ratio: ${(save / write).toFixed(2)}x`);
    await bridge.close();

    const described = steps.map((step) => step.op + (step.data ? " (text)" : "")).join(", ");
    console.log(`host's part of one save through the kivo window: ${described}`);
    if (windowTestSkip) {
      console.log(`  not measured: ${windowTestSkip}`);
      return;
    }
    const text = serialize(store.current);
    const figures = await windowPart(dataDir, steps, text);
    console.log(`  window message handler + file service: ${figures.host.toFixed(1)} ms`);
    console.log(`  the same file steps done directly:     ${figures.direct.toFixed(1)} ms`);
    console.log(`  ratio: ${(figures.host / figures.direct).toFixed(2)}x (target at most 1.5x)`);
  } finally {
    await bridge.close();
    await rm(dataDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

await main();
