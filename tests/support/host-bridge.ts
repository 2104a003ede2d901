// Drives build/host/kivo-bridge, the host's command table without a window: one JSON request per
// line on its input, one JSON answer per line on its output, answers matched by id.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, readdir, rm, utimes, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { createFileClient } from "../../src/norda-files.js";
import type { HostInvoke } from "./memory-files.js";
import type { FileHarness, HarnessKind } from "./file-harness.js";

const ROOT = fileURLToPath(new URL("../../../../", import.meta.url));
export const BRIDGE_PATH = join(ROOT, "build/host/kivo-bridge");
export const bridgeMissing = existsSync(BRIDGE_PATH)
  ? undefined
  : `${BRIDGE_PATH} is not built; the suites against the real file service need it`;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

interface Answer {
  id?: unknown;
  ok?: unknown;
  result?: unknown;
  error?: unknown;
}

export class HostBridge {
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;
  private ended: Error | undefined;
  readonly exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
  private stderr = "";

  private constructor(private readonly child: ChildProcessWithoutNullStreams) {
    createInterface({ input: child.stdout }).on("line", (line) => this.answer(line));
    child.stderr.on("data", (chunk: Buffer) => (this.stderr += chunk.toString()));
    this.exited = new Promise((resolve) => {
      child.on("exit", (code, signal) => {
        this.ended = new Error(`kivo-bridge ended (${signal ?? code}) ${this.stderr.trim()}`.trim());
        for (const { reject } of this.pending.values()) reject(this.ended);
        this.pending.clear();
        resolve({ code, signal });
      });
    });
    child.stdin.on("error", () => undefined);
  }

  static start(dataDir: string, env: Record<string, string> = {}): HostBridge {
    const child = spawn(BRIDGE_PATH, [], {
      env: { ...process.env, ...env, TARVO_DATA_DIR: dataDir },
      stdio: ["pipe", "pipe", "pipe"],
    });
    return new HostBridge(child);
  }

  readonly invoke: HostInvoke = (command, args) => {
    if (this.ended) return Promise.reject(this.ended);
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.child.stdin.write(`${JSON.stringify({ id, command, args })}\n`);
    });
  };

  kill(signal: NodeJS.Signals = "SIGKILL"): void {
    this.child.kill(signal);
  }

  /** Ends the input, so the bridge answers what is pending and exits. */
  async close(): Promise<void> {
    if (!this.ended) this.child.stdin.end();
    await this.exited;
  }

  private answer(line: string): void {
    let answer: Answer;
    try {
      answer = JSON.parse(line) as Answer;
    } catch {
      return;
    }
    const waiting = typeof answer.id === "number" ? this.pending.get(answer.id) : undefined;
    if (!waiting) return;
    this.pending.delete(answer.id as number);
    if (answer.ok === true) waiting.resolve(answer.result ?? null);
    else waiting.reject(answer.error);
  }
}

export const temporaryDataDir = (): Promise<string> => mkdtemp(join(tmpdir(), "kivo-files-"));

/** A harness over a fresh temporary data folder served by a running bridge. */
export function hostHarness(dataDir: string, bridge: HostBridge): FileHarness {
  const at = (path: string) => join(dataDir, path);
  return {
    files: createFileClient(bridge.invoke),
    plant: async (path, data) => {
      await mkdir(dirname(at(path)), { recursive: true });
      await writeFile(at(path), data);
    },
    plantFolder: async (path) => {
      await mkdir(at(path), { recursive: true });
    },
    discard: (path) => rm(at(path), { recursive: true, force: true }),
    peek: async (path) => {
      try {
        return await readFile(at(path), "utf8");
      } catch (error) {
        if ((error as NodeJS.ErrnoException).code === "ENOENT") return undefined;
        throw error;
      }
    },
    names: (folder) => readdir(at(folder)),
    setModified: (path, mtimeMs) => utimes(at(path), new Date(mtimeMs), new Date(mtimeMs)),
    close: async () => {
      await bridge.close();
      await rm(dataDir, { recursive: true, force: true });
    },
  };
}

export const hostKind: HarnessKind = {
  label: "host's file service (kivo-bridge)",
  unavailable: bridgeMissing,
  open: async () => {
    const dataDir = await temporaryDataDir();
    return hostHarness(dataDir, HostBridge.start(dataDir));
  },
};
