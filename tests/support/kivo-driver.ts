// The real kivo window driven over plain WebDriver HTTP: WebKitWebDriver starts the program, which
// allows automation when KIVO_AUTOMATION=1, and the session drives its page.
import { execFile, execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createServer, type AddressInfo } from "node:net";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const ROOT = fileURLToPath(new URL("../../../../", import.meta.url));
export const KIVO = join(ROOT, "build/host/kivo");
export const WINDOW_TOOL = join(ROOT, "build/host/tests/kivo-x11-window");
/** Why a window test cannot run here, or false when it can. */
export const windowTestSkip =
  [KIVO, WINDOW_TOOL].every(existsSync) && process.env.DISPLAY
    ? false
    : "needs build/host and a display (xvfb-run)";

const run = promisify(execFile);

/** The program's environment for a data folder, with runtime and config folders under `scratch`. */
export function programEnvironment(dataDir: string, scratch: string): NodeJS.ProcessEnv {
  return {
    ...process.env,
    TARVO_DATA_DIR: dataDir,
    XDG_RUNTIME_DIR: scratch,
    XDG_CONFIG_HOME: join(scratch, "config"),
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    WEBKIT_DISABLE_DMABUF_RENDERER: "1",
  };
}

/** A TCP port on 127.0.0.1 that nothing listens on right now. */
function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as AddressInfo;
      server.close(() => resolve(port));
    });
  });
}

export class KivoDriver {
  /** The program's output (its debug log), which comes through the driver's, when captured. */
  log = "";
  private session = "";
  private constructor(
    private readonly base: string,
    private readonly process: ChildProcess,
  ) {}

  /**
   * With `captureLog` the program's output is kept in `log`; its pipes then live as long as the
   * program. `binary` is the program to start (a copy of kivo, say).
   */
  static async start(env: NodeJS.ProcessEnv, captureLog = false, binary = KIVO): Promise<KivoDriver> {
    // A port of its own: a driver left by another test file must never receive this session.
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: { ...env, KIVO_AUTOMATION: "1" },
      stdio: captureLog ? ["ignore", "pipe", "pipe"] : "ignore",
    });
    const driver = new KivoDriver(`http://127.0.0.1:${port}`, child);
    for (const stream of [child.stdout, child.stderr]) {
      stream?.on("data", (chunk: Buffer) => (driver.log += chunk.toString()));
    }
    for (let attempt = 0; ; attempt++) {
      try {
        const created = (await driver.request("POST", "/session", {
          capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } },
        })) as { sessionId: string };
        driver.session = created.sessionId;
        return driver;
      } catch (error) {
        if (attempt > 50) throw error;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  }

  async request(method: string, path: string, body?: unknown): Promise<unknown> {
    const response = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = (await response.json()) as { value: unknown };
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  }

  /** A GET of the session's own resource, such as "title" or "url". */
  get(resource: string): Promise<unknown> {
    return this.request("GET", `/session/${this.session}/${resource}`);
  }

  open(url: string): Promise<unknown> {
    return this.request("POST", `/session/${this.session}/url`, { url });
  }

  /** Runs an async script in the page; `done` is its completion callback, `args` its arguments. */
  script(body: string, args: unknown[] = []): Promise<unknown> {
    return this.request("POST", `/session/${this.session}/execute/async`, {
      script: `const done = arguments[arguments.length - 1]; ${body}`,
      args,
    });
  }

  /** Clicks the first element the CSS selector finds, through the window as a pointer would. */
  async click(selector: string): Promise<void> {
    const found = (await this.request("POST", `/session/${this.session}/element`, {
      using: "css selector",
      value: selector,
    })) as Record<string, string>;
    await this.request("POST", `/session/${this.session}/element/${Object.values(found)[0]}/click`, {});
  }

  /** Moves the pointer to a point of the page's viewport, as the window's own pointer would. */
  movePointer(x: number, y: number): Promise<void> {
    return this.pointer(x, y, []);
  }

  /** Moves the pointer to a point of the page's viewport and clicks the left button there. */
  clickAt(x: number, y: number): Promise<void> {
    return this.pointer(x, y, [
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ]);
  }

  private async pointer(x: number, y: number, then: Record<string, unknown>[]): Promise<void> {
    const move = {
      type: "pointerMove",
      duration: 150,
      origin: "viewport",
      x: Math.round(x),
      y: Math.round(y),
    };
    await this.request("POST", `/session/${this.session}/actions`, {
      actions: [
        { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [move, ...then] },
      ],
    });
  }

  /** kivo is the driver's only child process. */
  async programPid(): Promise<number> {
    const { stdout } = await run("pgrep", ["-P", String(this.process.pid)]);
    return Number(stdout.trim().split("\n")[0]);
  }

  /**
   * Ends the driver, and the program it started if that still runs. A program left behind (a test
   * that failed while the page held the window's close) would go on using the machine, and with
   * `captureLog` the test file's process would wait on the shared output pipes for as long as it
   * lives. A program that already ended is not touched: its web helpers still flush its storage.
   */
  stop(): void {
    const running = this.process.pid === undefined ? [] : childrenOf(this.process.pid);
    this.process.kill();
    for (const pid of running) {
      signal(pid, "SIGTERM");
      setTimeout(() => signal(pid, "SIGKILL"), 2000).unref();
    }
  }
}

function childrenOf(pid: number): number[] {
  try {
    return execFileSync("pgrep", ["-P", String(pid)], { encoding: "utf8" })
      .split("\n")
      .filter(Boolean)
      .map(Number);
  } catch {
    return []; // pgrep ends with 1 when there is none
  }
}

function signal(pid: number, name: NodeJS.Signals): void {
  try {
    process.kill(pid, name);
  } catch {
    // Already gone.
  }
}

/** Probes until `accept` holds or 30 s have passed (generous: the machine may be busy with fsyncs). */
export async function eventually<T>(probe: () => Promise<T>, accept: (value: T) => boolean): Promise<T> {
  const deadline = Date.now() + 30000;
  for (;;) {
    const value = await probe();
    if (accept(value) || Date.now() > deadline) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Gone, or a zombie that its parent has not reaped yet. */
export function processEnded(pid: number): boolean {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z ");
  } catch {
    return true;
  }
}

/** Runs the X11 window tool; `out` is its output, or why it failed. */
export async function windowTool(...args: string[]): Promise<{ ok: boolean; out: string }> {
  try {
    const { stdout } = await run(WINDOW_TOOL, args);
    return { ok: true, out: stdout.trim() };
  } catch (error) {
    const { code, stderr } = error as { code?: number; stderr?: string };
    return { ok: false, out: `exit ${code}: ${stderr ?? ""}`.trim() };
  }
}

/**
 * Asks the program's window to close, as a window manager would, until `acted` holds. Under Xvfb
 * without a window manager GTK can leave a close message unread for seconds on a busy machine, so
 * the request is repeated every two seconds, as a user clicks again; gives up after 30 seconds.
 */
export async function closeUntil(pid: number, acted: () => Promise<boolean>): Promise<boolean> {
  const deadline = Date.now() + 30000;
  for (;;) {
    if (!(await windowTool("close", String(pid))).ok) return acted();
    const asked = Date.now();
    while (Date.now() - asked < 2000) {
      if (await acted()) return true;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    if (Date.now() > deadline) return acted();
  }
}

export interface Ended {
  code: number | null;
  stderr: string;
  log: string; // standard output: GLib's debug messages
}

/** A program started directly (not through the driver), its output kept as it comes. */
export interface Launched {
  child: ChildProcess;
  ended: Promise<Ended>;
  stderr: () => string;
  log: () => string;
}

export function launch(binary: string, args: string[], env: NodeJS.ProcessEnv): Launched {
  const child = spawn(binary, args, { env, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  let log = "";
  child.stderr?.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  child.stdout?.on("data", (chunk: Buffer) => (log += chunk.toString()));
  const ended = new Promise<Ended>((resolve) => child.on("exit", (code) => resolve({ code, stderr, log })));
  return { child, ended, stderr: () => stderr, log: () => log };
}

export function stillRunning(launched: Launched): boolean {
  return launched.child.exitCode === null && launched.child.signalCode === null;
}

/** How the program ended, or a failure carrying its output when it still runs after `ms`. */
export async function endsWithin(launched: Launched, ms: number): Promise<Ended> {
  let timer: NodeJS.Timeout | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`still running after ${ms} ms: ${launched.stderr()} ${launched.log()}`)),
      ms,
    );
  });
  try {
    return await Promise.race([launched.ended, late]);
  } finally {
    clearTimeout(timer);
  }
}

export async function stop(launched: Launched): Promise<void> {
  if (stillRunning(launched)) launched.child.kill("SIGKILL");
  await launched.ended;
}
