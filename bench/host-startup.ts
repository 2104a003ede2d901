// Start-up and idle memory of kivo against a bare WebKitGTK window loading the same page, ten runs
// each, alternating. Run under a display:
//   xvfb-run -a -s "-screen 0 1600x1100x24" node build/ts/bench/host-startup.js [runs]
// Prints medians of start-to-ui_ready (bare window: start-to-first-message), start-to-first-chart
// (bare window: the frame after its first message), start-to-page-loaded, their ratios beside their
// goals, and private memory (Private_Clean + Private_Dirty) per process at idle (the lowest of a
// second's samples taken two seconds after the painted mark), the host's over the bare window's in
// every run and by mapping (each library, the program file, heap, anonymous memory).
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { demoJournal } from "../src/domain.js";

const ROOT = fileURLToPath(new URL("../../../", import.meta.url));
const KIVO = join(ROOT, "build/host/kivo");
const BARE = join(ROOT, "build/host/kivo-bench-bare-window");
const RUNS = Number(process.argv[2] ?? 10);
const READY_TIMEOUT_MS = 10000;
const IDLE_MS = 2000;
// The idle level of each process is the lowest of these samples: every second the live chart
// repaints, and the host holds each repaint's picture for a moment (+2 to +5 MB), which one sample
// would catch in some runs and not in others.
const IDLE_SAMPLES = 8;
const SAMPLE_GAP_MS = 125;
const READY_GOAL = 1.1;
const CHART_GOAL = 1.3;
const MEMORY_GOAL_MB = 3;

interface Marks {
  ready: RegExp;
  painted: RegExp;
}

interface Run {
  loaded: number | undefined;
  ready: number | undefined;
  painted: number | undefined;
  memory: Map<string, number>; // process name -> private kB
  mappings: Map<string, number>; // the program's own mappings, by file -> private kB
}

function privateKb(pid: number): number {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  let total = 0;
  for (const match of rollup.matchAll(/^Private_(?:Clean|Dirty):\s+(\d+) kB/gm)) total += Number(match[1]);
  return total;
}

function children(pid: number): number[] {
  const found: number[] = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    const text = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
    if (text) found.push(...text.split(" ").map(Number));
  }
  return found;
}

function processName(pid: number): string {
  return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
}

function descendants(pid: number): number[] {
  return children(pid).flatMap((child) => [child, ...descendants(child)]);
}

function isGone(pid: number): boolean {
  try {
    return /^\S+ \(.*\) [ZX] /.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return true;
  }
}

/** Waits until the web processes have ended: they may write their cache after the program ends. */
async function allGone(pids: number[]): Promise<void> {
  const deadline = performance.now() + READY_TIMEOUT_MS;
  while (!pids.every(isGone) && performance.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/**
 * The program's private memory by what is mapped: each library, its own file, the heap, anonymous
 * memory. Shows where the host's memory over the bare window's goes.
 */
function privateKbByMapping(pid: number, binary: string): Map<string, number> {
  const byMapping = new Map<string, number>();
  let mapping = "";
  for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const header = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (header) {
      const path = header[1] || "[anon]";
      mapping = path === binary ? "(the program file)" : path.replace(/^.*\//, "");
      continue;
    }
    const size = /^Private_(?:Clean|Dirty):\s+(\d+) kB/.exec(line);
    if (size) byMapping.set(mapping, (byMapping.get(mapping) ?? 0) + Number(size[1]));
  }
  return byMapping;
}

/** Each process's lowest private memory over the samples. */
async function idleMemoryOf(pid: number, label: string): Promise<Map<string, number>> {
  const lowest = memoryOf(pid, label);
  for (let sample = 1; sample < IDLE_SAMPLES; sample++) {
    await new Promise((resolve) => setTimeout(resolve, SAMPLE_GAP_MS));
    for (const [name, kb] of memoryOf(pid, label)) lowest.set(name, Math.min(kb, lowest.get(name) ?? kb));
  }
  return lowest;
}

function memoryOf(pid: number, label: string): Map<string, number> {
  const memory = new Map([[label, privateKb(pid)]]);
  for (const child of children(pid)) {
    const name = processName(child);
    memory.set(name, (memory.get(name) ?? 0) + privateKb(child));
  }
  return memory;
}

async function launch(binary: string, args: string[], label: string, marks: Marks): Promise<Run> {
  const scratch = mkdtempSync(join(tmpdir(), "kivo-bench-"));
  // A graph to open, so that the program starts on its chart as a returning user's does.
  mkdirSync(join(scratch, "data"));
  writeFileSync(join(scratch, "data", "journal.json"), JSON.stringify(demoJournal(), null, 2));
  const env = {
    ...process.env,
    TARVO_DATA_DIR: join(scratch, "data"),
    XDG_RUNTIME_DIR: scratch,
    XDG_DATA_HOME: join(scratch, "share"),
    XDG_CACHE_HOME: join(scratch, "cache"),
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    WEBKIT_DISABLE_DMABUF_RENDERER: "1",
    G_MESSAGES_DEBUG: "Kivo",
  };
  const started = performance.now();
  const child = spawn(binary, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const run: Run = {
    loaded: undefined,
    ready: undefined,
    painted: undefined,
    memory: new Map(),
    mappings: new Map(),
  };
  const ready = new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, READY_TIMEOUT_MS);
    for (const stream of [child.stdout, child.stderr]) {
      createInterface({ input: stream }).on("line", (line) => {
        const now = performance.now() - started;
        if (/page loaded/.test(line) && run.loaded === undefined) run.loaded = now;
        if (marks.ready.test(line) && run.ready === undefined) run.ready = now;
        if (marks.painted.test(line) && run.painted === undefined) {
          run.painted = now;
          clearTimeout(timer);
          resolve();
        }
      });
    }
  });
  await ready;
  await new Promise((resolve) => setTimeout(resolve, IDLE_MS));
  run.memory = await idleMemoryOf(child.pid!, label);
  run.mappings = privateKbByMapping(child.pid!, binary);
  const helpers = descendants(child.pid!);
  const ended = new Promise((resolve) => child.on("exit", resolve));
  child.kill("SIGTERM");
  await ended;
  await allGone(helpers);
  rmSync(scratch, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  return run;
}

function median(values: number[]): number | undefined {
  if (values.length === 0) return undefined;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : ((sorted[middle - 1] ?? 0) + (sorted[middle] ?? 0)) / 2;
}

function defined(values: (number | undefined)[]): number[] {
  return values.filter((value): value is number => value !== undefined);
}

function ms(value: number | undefined): string {
  return value === undefined ? "n/a" : `${value.toFixed(0)} ms`;
}

function ratio(a: number | undefined, b: number | undefined): string {
  return a === undefined || b === undefined ? "n/a" : (a / b).toFixed(2);
}

function memoryMedians(runs: Run[]): Map<string, number> {
  const names = new Set(runs.flatMap((run) => [...run.memory.keys()]));
  return new Map([...names].map((name) => [name, median(runs.map((run) => run.memory.get(name) ?? 0)) ?? 0]));
}

/** The 1, 5 and 15 minute load averages: figures of a busy machine are not comparable with quiet ones. */
const load = (): string =>
  loadavg()
    .map((value) => value.toFixed(2))
    .join(", ");
const loadBefore = load();

const bareMarks: Marks = { ready: /^first message$/, painted: /^first paint$/ };
// The first GTK program on a display loads the GL libraries to find its visuals and leaves them in
// a root-window property for the next ones (+0.5 MB to that first program only): one launch that
// is not counted, so that every measured run finds the display as in a running desktop session.
await launch(BARE, [join(ROOT, "dist")], "bare window", bareMarks);
const kivoRuns: Run[] = [];
const bareRuns: Run[] = [];
for (let i = 0; i < RUNS; i++) {
  kivoRuns.push(await launch(KIVO, [], "kivo", { ready: /: ui_ready$/, painted: /: first_chart$/ }));
  bareRuns.push(await launch(BARE, [join(ROOT, "dist")], "bare window", bareMarks));
}

function verdict(a: number | undefined, b: number | undefined, goal: number): string {
  if (a === undefined || b === undefined) return `n/a  (goal at most ${goal}x)`;
  return `${ratio(a, b)}  (goal at most ${goal}x, ${a / b <= goal ? "within" : "OVER"})`;
}

const kivoReady = median(defined(kivoRuns.map((run) => run.ready)));
const bareReady = median(defined(bareRuns.map((run) => run.ready)));
const kivoLoaded = median(defined(kivoRuns.map((run) => run.loaded)));
const bareLoaded = median(defined(bareRuns.map((run) => run.loaded)));
const kivoPainted = median(defined(kivoRuns.map((run) => run.painted)));
const barePainted = median(defined(bareRuns.map((run) => run.painted)));
const readyCount = defined(kivoRuns.map((run) => run.ready)).length;
const paintedCount = defined(kivoRuns.map((run) => run.painted)).length;
console.log(
  `runs: ${RUNS} each; kivo sent ui_ready in ${readyCount} and first_chart in ${paintedCount} of ${RUNS}`,
);
console.log(`load average before: ${loadBefore}; after: ${load()}`);
console.log(`start to ui_ready (kivo):          ${ms(kivoReady)}`);
console.log(`start to first message (bare):     ${ms(bareReady)}`);
console.log(`ratio:                             ${verdict(kivoReady, bareReady, READY_GOAL)}`);
console.log(`start to first chart (kivo):       ${ms(kivoPainted)}`);
console.log(`start to first paint (bare):       ${ms(barePainted)}`);
console.log(`ratio:                             ${verdict(kivoPainted, barePainted, CHART_GOAL)}`);
console.log(
  `start to page loaded: kivo ${ms(kivoLoaded)}, bare ${ms(bareLoaded)}, ratio ${ratio(kivoLoaded, bareLoaded)} (no goal)`,
);
console.log("private memory at idle, medians (Private_Clean + Private_Dirty):");
for (const [label, runs] of [
  ["kivo", kivoRuns],
  ["bare window", bareRuns],
] as const) {
  for (const [name, kb] of memoryMedians(runs))
    console.log(`  ${label.padEnd(12)} ${name.padEnd(22)} ${(kb / 1024).toFixed(1)} MB`);
}
// Per mapping, one sample after the idle ones: the medians of kivo's over the bare window's.
console.log("host process over bare window by mapping, medians over the runs (largest first):");
const mappingNames = new Set([...kivoRuns, ...bareRuns].flatMap((run) => [...run.mappings.keys()]));
const mappingOver = [...mappingNames].map((name): [string, number] => [
  name,
  median(kivoRuns.map((run, i) => (run.mappings.get(name) ?? 0) - (bareRuns[i]?.mappings.get(name) ?? 0))) ??
    0,
]);
for (const [name, kb] of mappingOver.sort((a, b) => Math.abs(b[1]) - Math.abs(a[1])).slice(0, 8))
  console.log(`  ${((kb >= 0 ? "+" : "") + kb.toFixed(0)).padStart(6)} kB  ${name}`);
// Runs pair up in the order they alternated.
const overMb = kivoRuns.map(
  (run, i) => ((run.memory.get("kivo") ?? 0) - (bareRuns[i]?.memory.get("bare window") ?? 0)) / 1024,
);
const worstMb = Math.max(...overMb);
console.log(
  `host process over bare window, each run: ${overMb.map((mb) => mb.toFixed(1)).join(", ")} MB  ` +
    `(goal at most ${MEMORY_GOAL_MB} MB in every run, ${worstMb <= MEMORY_GOAL_MB ? "within" : "OVER"})`,
);
