// The built interface (dist/) served on 127.0.0.1 and opened in headless Chromium, with a
// stand-in `desktop` object that keeps the journal in page memory. The stand-in only serves these
// page tests; the program itself uses the real bridges.
import { mkdirSync } from "node:fs";
import type { AddressInfo, Server } from "node:net";
import type { Browser, BrowserContext, Page } from "playwright-core";
import type { Journal } from "../../src/domain.js";
import type { HostInvoke } from "../../src/host-commands.js";
import { launchChromium } from "../support/chromium.js";

const ROOT = new URL("../../../../", import.meta.url);
export const ARTIFACTS = new URL("test-artifacts/", ROOT).pathname;

export interface Served {
  browser: Browser;
  url: string;
  close(): Promise<void>;
}

export async function servePage(): Promise<Served> {
  const { serveFolder } = (await import(new URL("scripts/serve.mjs", ROOT).href)) as {
    serveFolder(dir: string, port?: number): Promise<Server>;
  };
  const server = await serveFolder(new URL("dist", ROOT).pathname);
  const browser = await launchChromium();
  mkdirSync(ARTIFACTS, { recursive: true });
  const { port } = server.address() as AddressInfo;
  return {
    browser,
    url: `http://127.0.0.1:${port}/`,
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}

interface StandInOptions {
  journal: Journal | null;
  storage?: Record<string, string>;
}

/** Installed before the page's scripts: a `desktop` object over one journal kept in memory. */
function installStandIn({ journal, storage }: StandInOptions): void {
  for (const [key, value] of Object.entries(storage ?? {})) localStorage.setItem(key, value);
  const calls: string[] = [];
  let current = journal;
  let gate: Promise<void> = Promise.resolve();
  let open: () => void = () => undefined;
  let failure: string | null = null;
  const probe = {
    calls,
    holdSaves() {
      gate = new Promise((resolve) => (open = resolve));
    },
    releaseSaves() {
      open();
    },
    /** The next save ends with this error and stores nothing, as a failing disk does. */
    failNextSave(message: string) {
      failure = message;
    },
    stored: () => current,
  };
  const desktop = {
    beforeClose(flush: unknown) {
      if (typeof flush === "function") calls.push("beforeClose");
    },
    async load() {
      return { journal: current, blocked: false };
    },
    async save(next: Journal, expected: number) {
      calls.push("save");
      await gate;
      if (failure !== null) {
        const message = failure;
        failure = null;
        throw new Error(message);
      }
      if (expected !== (current?.revision ?? 0))
        throw new Error("Данные уже изменились. Перезапусти приложение.");
      current = { ...next, revision: expected + 1, updatedAt: new Date().toISOString() };
      return structuredClone(current);
    },
    async preferences() {
      return { initialized: true, autoStart: false, tray: false, autoUpdates: false, platform: "test" };
    },
    async updateState() {
      return { state: "idle", version: "2.0.0.2", history: [], message: "" };
    },
    minimize: () => void calls.push("minimize"),
    maximize: () => void calls.push("maximize"),
    close: () => void calls.push("close"),
  };
  Object.defineProperty(window, "desktop", { value: desktop });
  Object.defineProperty(window, "standIn", { value: probe });
}

/** A page of its own browser context, with the page errors it raised. */
export interface Opened {
  page: Page;
  context: BrowserContext;
  errors: string[];
}

export async function openShell(
  served: Served,
  options: StandInOptions | null,
  viewport = { width: 1280, height: 800 },
  deviceScaleFactor = 1,
): Promise<Opened> {
  const context = await served.browser.newContext({ viewport, deviceScaleFactor });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  if (options) await page.addInitScript(installStandIn, options);
  return { page, context, errors };
}

export async function gotoShell(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await page.waitForSelector("#app > *");
}

/** Something that answers host commands as the program's window does (the real `kivo-bridge`). */
export interface CommandHost {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

/** Runs the page on the desktop bridge: its host commands reach `host`, refusals included. */
export async function onDesktopHost(page: Page, host: CommandHost): Promise<void> {
  await page.exposeFunction("hostCall", (command: string, args: Record<string, unknown>) =>
    host.invoke(command, args).then(
      (result) => ({ ok: true, result }),
      (error: unknown) => ({ ok: false, error }),
    ),
  );
  await page.addInitScript(() => {
    const call = (
      window as unknown as {
        hostCall(c: string, a: object): Promise<{ ok: boolean; result?: unknown; error?: unknown }>;
      }
    ).hostCall;
    // Passes any command on, as the host's own channel does; the host's answers are as typed.
    const invoke = async (command: string, args: object = {}) => {
      const answer = await call(command, args);
      if (answer.ok) return answer.result;
      throw answer.error;
    };
    window.__kivoHost = { invoke: invoke as HostInvoke, listen: () => () => undefined };
  });
}
