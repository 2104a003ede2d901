// The graph library's operations on the real host while one file-changing call fails: the Nth
// create, write, close, fsync, unlink or rename of the operation fails with ENOSPC or EIO, once or
// from then on (a shim preloaded into kivo-bridge). After each case, with the fault gone: no file
// is torn, a save of whatever graph is current is accepted, and a fresh start of the library opens
// exactly what that save acknowledged.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { cp, readFile, readdir, rename, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { validateJournal, type Journal } from "../../src/domain.js";
import { createFileClient, DISK_FULL } from "../../src/norda-files.js";
import { DISK_FULL_NOTICE, GraphLibrary } from "../../desktop/library.js";
import { bridgeMissing, HostBridge, temporaryDataDir } from "../support/host-bridge.js";
import { graph, withEvent } from "../support/journals.js";

const SHIM = fileURLToPath(new URL("../../../../build/host/libkivo-fault-shim.so", import.meta.url));
const unavailable = bridgeMissing ?? (existsSync(SHIM) ? undefined : `${SHIM} is not built`);

type Kind = "create" | "write" | "close" | "fsync" | "unlink" | "rename";
const ENOSPC = 28;
const EIO = 5;
/** Each failing call with the errors a full or failing disk gives it. */
const FAULTS: { kind: Kind; errno: number }[] = [
  { kind: "create", errno: ENOSPC },
  { kind: "write", errno: ENOSPC },
  { kind: "close", errno: EIO },
  { kind: "fsync", errno: EIO },
  { kind: "unlink", errno: EIO },
  { kind: "rename", errno: EIO },
];
type Mode = "once" | "always";
/** The removal, where failures once stranded a graph, fails each way; the rest once, to keep the table quick. */
const BOTH: readonly Mode[] = ["once", "always"];
const ONCE: readonly Mode[] = ["once"];

/** The folder every case starts from: graphs A (current, one event), B (stored) and C (in the trash). */
interface Setup {
  a: Journal;
  b: Journal;
  c: Journal;
}

interface Operation {
  label: string;
  act(library: GraphLibrary, setup: Setup): Promise<unknown>;
  /** Whether graph A is in the trash after a start, given whether the operation succeeded. */
  aTrashed?: (succeeded: boolean) => boolean;
  modes: readonly Mode[];
}

const OPERATIONS: Operation[] = [
  { label: "remove the current graph", act: (l, s) => l.remove(s.a.id), aTrashed: (ok) => ok, modes: BOTH },
  { label: "remove a stored graph", act: (l, s) => l.remove(s.b.id), aTrashed: () => false, modes: BOTH },
  {
    label: "save",
    act: (l) =>
      l.save(withEvent(l.current as Journal, "in the faulty save"), (l.current as Journal).revision),
    modes: ONCE,
  },
  { label: "open", act: (l, s) => l.open(s.b.id), modes: ONCE },
  { label: "restore", act: (l, s) => l.restore(s.c.id), modes: ONCE },
  {
    label: "import a trashed graph",
    act: (l, s) => l.save(s.c, (l.current as Journal).revision, true),
    modes: ONCE,
  },
];

class FaultPlan {
  constructor(readonly path: string) {}

  /** A new plan, put in place in one step; null only counts. */
  async arm(fault: { kind: Kind; errno: number; nth: number; mode: Mode } | null): Promise<void> {
    const text = fault ? `${fault.kind} ${fault.errno} ${fault.nth} ${fault.mode}\n` : "\n";
    await writeFile(`${this.path}.next`, text);
    await rename(`${this.path}.next`, this.path);
  }

  async counts(): Promise<Record<string, number>> {
    const text = await readFile(`${this.path}.count`, "utf8").catch(() => "");
    return Object.fromEntries(
      text
        .trim()
        .split("\n")
        .filter(Boolean)
        .map((line) => {
          const [name, count] = line.split(" ");
          return [name, Number(count)];
        }),
    );
  }
}

/** A library whose start has ended, the graph's copy included: no start call is counted as the operation's. */
async function openLibrary(bridge: HostBridge): Promise<GraphLibrary> {
  const library = new GraphLibrary("", validateJournal, createFileClient(bridge.invoke));
  await (
    await library.init()
  ).laterNotice;
  return library;
}

async function prepare(folder: string): Promise<Setup> {
  const bridge = HostBridge.start(folder);
  try {
    const library = await openLibrary(bridge);
    const c = await library.create(graph("C"));
    const b = await library.create(graph("B"));
    await library.remove(c.id);
    const created = await library.create(graph("A"));
    const a = await library.save(withEvent(created, "before the fault"), created.revision);
    return { a, b, c: { ...c } };
  } finally {
    await bridge.close();
  }
}

/** Every stored JSON file of the data folder that does not parse. */
async function tornFiles(folder: string): Promise<string[]> {
  const torn: string[] = [];
  for (const sub of ["", "graphs", "deleted-graphs", "backups"]) {
    for (const name of await readdir(join(folder, sub))) {
      if (!name.endsWith(".json")) continue;
      try {
        JSON.parse(await readFile(join(folder, sub, name), "utf8"));
      } catch {
        torn.push(join(sub, name));
      }
    }
  }
  return torn;
}

const summary = (journal: Journal | null) =>
  journal && {
    id: journal.id,
    revision: journal.revision,
    events: journal.events.map((event) => event.text),
  };

interface CaseResult {
  injected: number;
  problems: string[];
}

/** A fresh copy of the template folder, served by a bridge whose file calls follow a fault plan. */
async function faultyCopy(template: string) {
  const folder = await temporaryDataDir();
  await cp(template, folder, { recursive: true });
  const plan = new FaultPlan(`${folder}.plan`);
  await plan.arm(null);
  const bridge = HostBridge.start(folder, { LD_PRELOAD: SHIM, KIVO_FAULT_PLAN: plan.path });
  const dispose = async () => {
    await bridge.close();
    for (const path of [folder, plan.path, `${plan.path}.count`])
      await rm(path, { recursive: true, force: true });
  };
  return { folder, plan, bridge, dispose };
}

async function runCase(
  template: string,
  setup: Setup,
  operation: Operation,
  fault: Parameters<FaultPlan["arm"]>[0],
): Promise<CaseResult> {
  const { folder, plan, bridge, dispose } = await faultyCopy(template);
  const problems: string[] = [];
  try {
    const library = await openLibrary(bridge);
    await plan.arm(fault);
    const succeeded = await operation.act(library, setup).then(
      () => true,
      () => false,
    );
    const { injected = 0 } = await plan.counts();
    await plan.arm(null);
    const current = library.current;
    let acknowledged: Journal | null = current;
    if (current) {
      try {
        acknowledged = await library.save(withEvent(current, "after the fault"), current.revision);
      } catch (error) {
        problems.push(`follow-up save refused: ${(error as Error).message}`);
      }
    }
    const started = await openLibrary(bridge);
    if (JSON.stringify(summary(started.current)) !== JSON.stringify(summary(acknowledged)))
      problems.push(
        `start opened ${JSON.stringify(summary(started.current))}, acknowledged ${JSON.stringify(summary(acknowledged))}`,
      );
    if (operation.aTrashed) {
      const trashed = (await started.trash()).some((entry) => entry.id === setup.a.id);
      if (trashed !== operation.aTrashed(succeeded))
        problems.push(
          `A ${trashed ? "is" : "is not"} in the trash after the operation ${succeeded ? "succeeded" : "failed"}`,
        );
    }
    const torn = await tornFiles(folder);
    if (torn.length > 0) problems.push(`torn: ${torn.join(", ")}`);
    return { injected, problems };
  } finally {
    await dispose();
  }
}

/** How many calls of each kind the operation makes when nothing fails. */
async function callCounts(
  template: string,
  setup: Setup,
  operation: Operation,
): Promise<Record<string, number>> {
  const { plan, bridge, dispose } = await faultyCopy(template);
  try {
    const library = await openLibrary(bridge);
    await plan.arm(null);
    await operation.act(library, setup);
    return await plan.counts();
  } finally {
    await dispose();
  }
}

describe("graph library operations under failing file calls", { skip: unavailable }, () => {
  let template: string;
  let setup: Setup;
  before(async () => {
    template = await temporaryDataDir();
    setup = await prepare(template);
  });
  after(() => rm(template, { recursive: true, force: true }));

  it("starts on a full disk with the journal open and a notice that saving needs space", async () => {
    const { folder, plan, bridge, dispose } = await faultyCopy(template);
    try {
      await plan.arm({ kind: "create", errno: ENOSPC, nth: 1, mode: "always" });
      const library = new GraphLibrary("", validateJournal, createFileClient(bridge.invoke));
      const start = await library.init();
      assert.deepEqual(summary(start.journal), summary(setup.a));
      assert.equal(start.notice, undefined, "the first screen does not wait for the graph's copy");
      assert.equal(await start.laterNotice, DISK_FULL_NOTICE);
      const before = await readFile(join(folder, "journal.json"), "utf8");
      const next = withEvent(setup.a, "needs space");
      await assert.rejects(library.save(next, setup.a.revision), { message: DISK_FULL });
      assert.equal(await readFile(join(folder, "journal.json"), "utf8"), before);
      await plan.arm(null);
      assert.equal((await library.save(next, setup.a.revision)).revision, setup.a.revision + 1);
    } finally {
      await dispose();
    }
  });

  for (const operation of OPERATIONS) {
    it(`${operation.label}: nothing torn, the next save accepted, a start opens what it acknowledged`, async () => {
      const counts = await callCounts(template, setup, operation);
      const failures: string[] = [];
      let cases = 0;
      for (const { kind, errno } of FAULTS) {
        for (let nth = 1; nth <= (counts[kind] ?? 0); nth++) {
          for (const mode of operation.modes) {
            const label = `${kind} #${nth} ${errno === ENOSPC ? "ENOSPC" : "EIO"} ${mode}`;
            const result = await runCase(template, setup, operation, { kind, errno, nth, mode });
            cases++;
            if (result.injected === 0) failures.push(`${label}: the fault was never reached`);
            for (const problem of result.problems) failures.push(`${label}: ${problem}`);
          }
        }
      }
      console.log(`${operation.label}: ${cases} cases, calls ${JSON.stringify(counts)}`);
      assert.ok(cases > 0, "the operation changes files");
      assert.deepEqual(failures, []);
    });
  }
});
