// Runs the real build/server/kivo-sync-server on 127.0.0.1 with a throwaway SQLite database, and
// makes and revokes pairing files with its own account commands.
import { execFile, spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const ROOT = fileURLToPath(new URL("../../../../", import.meta.url));
export const SYNC_SERVER_PATH = join(ROOT, "build/server/kivo-sync-server");
export const syncServerMissing = existsSync(SYNC_SERVER_PATH)
  ? undefined
  : `${SYNC_SERVER_PATH} is not built; the sync tests against the real server need it`;

const run = promisify(execFile);

export class SyncServer {
  private constructor(
    private readonly child: ChildProcessWithoutNullStreams,
    readonly folder: string,
    readonly origin: string,
  ) {}

  private get database(): string {
    return join(this.folder, "sync.db");
  }

  static async start(allowOrigins: string[] = []): Promise<SyncServer> {
    const folder = await mkdtemp(join(tmpdir(), "kivo-sync-server-"));
    const origins = allowOrigins.flatMap((origin) => ["--allow-origin", origin]);
    const child = spawn(
      SYNC_SERVER_PATH,
      ["--database", join(folder, "sync.db"), "--listen", "127.0.0.1:0", "--threads", "4", ...origins],
      { stdio: "pipe" },
    );
    const port = await new Promise<number>((resolve, reject) => {
      const lines = createInterface({ input: child.stderr });
      lines.on("line", (line) => {
        try {
          const entry = JSON.parse(line) as { event?: string; port?: number };
          if (entry.event === "listening" && typeof entry.port === "number") resolve(entry.port);
        } catch {
          // Not a log line of ours; keep waiting.
        }
      });
      child.once("exit", (code) => reject(new Error(`kivo-sync-server exited with ${code}`)));
    });
    child.stderr.resume();
    return new SyncServer(child, folder, `http://127.0.0.1:${port}`);
  }

  /** A fresh account's pairing file: its path and its text. */
  async addAccount(): Promise<{ path: string; text: string; accountId: string }> {
    const path = join(this.folder, `pairing-${Date.now()}-${Math.random().toString(36).slice(2)}.json`);
    await run(SYNC_SERVER_PATH, ["account", "add", "--database", this.database, "--out", path]);
    const text = await readFile(path, "utf8");
    return { path, text, accountId: (JSON.parse(text) as { accountId: string }).accountId };
  }

  async revoke(accountId: string): Promise<void> {
    await run(SYNC_SERVER_PATH, ["account", "revoke", accountId, "--database", this.database]);
  }

  async stop(): Promise<void> {
    if (this.child.exitCode === null) {
      const exited = new Promise((resolve) => this.child.once("exit", resolve));
      this.child.kill("SIGTERM");
      await exited;
    }
    await rm(this.folder, { recursive: true, force: true });
  }
}
