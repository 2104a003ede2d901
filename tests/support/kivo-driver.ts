// The real kivo window driven over plain WebDriver HTTP: WebKitWebDriver starts the program, which
// allows automation when KIVO_AUTOMATION=1, and the session drives its page.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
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

export class KivoDriver {
  private session = "";
  private constructor(
    private readonly base: string,
    private readonly process: ChildProcess,
  ) {}

  static async start(env: NodeJS.ProcessEnv, port: number): Promise<KivoDriver> {
    const child = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: { ...env, KIVO_AUTOMATION: "1" },
      stdio: "ignore",
    });
    const driver = new KivoDriver(`http://127.0.0.1:${port}`, child);
    for (let attempt = 0; ; attempt++) {
      try {
        const created = (await driver.request("POST", "/session", {
          capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: KIVO, args: [] } } },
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

  /** kivo is the driver's only child process. */
  async programPid(): Promise<number> {
    const { stdout } = await run("pgrep", ["-P", String(this.process.pid)]);
    return Number(stdout.trim().split("\n")[0]);
  }

  stop(): void {
    this.process.kill();
  }
}

/** Polls until the probe's value is accepted, or gives the last value after about ten seconds. */
export async function eventually<T>(probe: () => Promise<T>, accept: (value: T) => boolean): Promise<T> {
  for (let attempt = 0; ; attempt++) {
    const value = await probe();
    if (accept(value) || attempt > 200) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export async function windowTool(...args: string[]): Promise<boolean> {
  try {
    await run(WINDOW_TOOL, args);
    return true;
  } catch {
    return false;
  }
}
