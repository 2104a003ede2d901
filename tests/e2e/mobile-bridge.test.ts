// The browser bridge in real Chromium: its indexed database, backups, trash and file exchange.
import assert from "node:assert/strict";
import { mkdtemp, writeFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { AddressInfo } from "node:net";
import { after, before, beforeEach, describe, test } from "node:test";
import { build } from "esbuild";
import type { Browser, Page } from "playwright-core";
import type { DesktopApi } from "../../src/desktop-api.js";
import { createJournal, upsertEvent, type Journal } from "../../src/domain.js";
import { launchChromium } from "../support/chromium.js";

const SOURCE = new URL("../../../../src/mobile-bridge.ts", import.meta.url).pathname;
const DAY_MS = 86_400_000;

declare global {
  interface Window {
    startMobileBridge(options: { now: () => number }): Promise<DesktopApi>;
    clock: number;
  }
}

// The import button gives the file chooser the user gesture that browsers require.
const PAGE = `<!doctype html><meta charset="utf-8"><script src="/bridge.js"></script>
<button id="import" onclick="window.desktop.import().then((ok) => (window.imported = { ok }), (e) => (window.imported = { error: e.message }))">import</button>`;

let server: Server;
let browser: Browser;
let page: Page;
let origin: string;

async function bundledBridge(): Promise<string> {
  const result = await build({
    entryPoints: [SOURCE],
    bundle: true,
    format: "iife",
    globalName: "bridgeModule",
    write: false,
  });
  return `${result.outputFiles[0]!.text}\nwindow.startMobileBridge = bridgeModule.startMobileBridge;`;
}

before(async () => {
  const script = await bundledBridge();
  server = createServer((request, response) => {
    if (request.url === "/bridge.js")
      response.writeHead(200, { "content-type": "text/javascript; charset=utf-8" }).end(script);
    else response.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(PAGE);
  });
  await new Promise<void>((listening) => server.listen(0, "127.0.0.1", listening));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await new Promise((closed) => server?.close(closed));
});

beforeEach(async () => {
  page = await (await browser.newContext({ acceptDownloads: true })).newPage();
  await page.goto(origin);
  await page.evaluate(async () => {
    window.clock = Date.parse("2026-06-01T12:00:00.000Z");
    await window.startMobileBridge({ now: () => window.clock });
  });
});

/** Runs one `desktop` operation in the page and gives its result, or its error message. */
async function call(operation: keyof DesktopApi, ...args: unknown[]): Promise<unknown> {
  return page.evaluate(
    async ([name, values]) => {
      try {
        return {
          ok: await (window.desktop as unknown as Record<string, (...a: unknown[]) => unknown>)[name]!(
            ...values,
          ),
        };
      } catch (error) {
        return { error: (error as Error).message };
      }
    },
    [operation, args] as const,
  ) as Promise<unknown>;
}

async function ok<T = Journal>(operation: keyof DesktopApi, ...args: unknown[]): Promise<T> {
  const answer = (await call(operation, ...args)) as { ok?: T; error?: string };
  assert.equal(answer.error, undefined, `${operation} failed`);
  return answer.ok as T;
}

async function refused(operation: keyof DesktopApi, ...args: unknown[]): Promise<string | undefined> {
  return ((await call(operation, ...args)) as { error?: string }).error;
}

/** The stored record, read straight from the database. */
function storedRecord(): Promise<{
  currentId: string | null;
  graphs: number;
  backups: number[];
  keptFromTrash: string[];
}> {
  return page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open("tarvo-local-v1", 1);
        open.onsuccess = () => {
          const get = open.result.transaction("state").objectStore("state").get("library");
          get.onsuccess = () => {
            const record = get.result;
            resolve({
              currentId: record.currentId,
              graphs: record.graphs.size,
              backups: record.backups.map((b: Journal) => b.revision),
              keptFromTrash: (record.keptFromTrash ?? []).map((j: Journal) =>
                j.events.map((e) => e.text).join(),
              ),
            });
          };
          get.onerror = () => reject(get.error);
        };
      }),
  );
}

const graph = (name: string): Journal => createJournal(name, 100);
const withEvent = (journal: Journal, text: string): Journal =>
  upsertEvent(journal, { date: "2026-05-01", time: "10:00", text, delta: 1, unit: "points" });

describe("browser bridge", () => {
  test("a first start is empty; the first save stores revision 1 and no backup", async () => {
    assert.deepEqual(await ok("load"), { journal: null, blocked: false });
    assert.ok(await page.evaluate(() => document.documentElement.classList.contains("mobile-runtime")));
    const saved = await ok("save", graph("Первый"), 0, false);
    assert.equal(saved.revision, 1);
    assert.deepEqual((await storedRecord()).backups, []);
    assert.equal((await ok<{ journal: Journal }>("load")).journal.id, saved.id);
  });

  test("the 31st save leaves 30 backups, the oldest dropped", async () => {
    let journal = await ok("createGraph", graph("Много"));
    for (let i = 0; i < 31; i++)
      journal = await ok("save", withEvent(journal, `запись ${i}`), journal.revision, false);
    const record = await storedRecord();
    assert.equal(journal.revision, 32);
    assert.deepEqual(
      record.backups,
      Array.from({ length: 30 }, (_, i) => i + 2),
    );
  });

  test("a stale revision, a deleted or switched graph and the price floor are refused and write nothing", async () => {
    const first = await ok("createGraph", graph("Один"));
    const second = await ok("createGraph", graph("Два"));
    const before = await storedRecord();
    assert.equal(
      await refused("save", withEvent(second, "x"), 0, false),
      "Данные уже изменились. Перезапусти приложение.",
    );
    assert.equal(
      await refused("save", withEvent(first, "x"), second.revision, false),
      "График уже переключён",
    );
    const crash = upsertEvent(second, {
      date: "2026-05-01",
      time: "10:00",
      text: "обвал",
      delta: -100,
      unit: "points",
    });
    assert.match(
      (await refused("save", crash, second.revision, false)) ?? "",
      /^Значение не может опуститься ниже 0,01/,
    );
    assert.deepEqual(await storedRecord(), before);
  });

  test("opening another graph gives it the previous current revision plus one", async () => {
    const first = await ok("createGraph", graph("Один"));
    let second = await ok("createGraph", graph("Два"));
    second = await ok("save", withEvent(second, "a"), second.revision, false);
    second = await ok("save", withEvent(second, "b"), second.revision, false);
    const opened = await ok("openGraph", first.id);
    assert.equal(opened.revision, second.revision + 1);
    assert.equal(await refused("openGraph", "missing"), "График недоступен");
    const summaries = await ok<{ id: string; active: boolean; events: number }[]>("graphs");
    assert.deepEqual(
      summaries.map((s) => [s.id, s.active, s.events]),
      [
        [first.id, true, 0],
        [second.id, false, 2],
      ],
    );
  });

  test("a graph deleted 31 days ago cannot be restored or recreated, and an import brings it back", async () => {
    const keep = await ok("createGraph", graph("Остаётся"));
    const gone = await ok("createGraph", graph("Удалённый"));
    assert.equal(
      (await ok<Journal | null>("deleteGraph", gone.id))?.id,
      keep.id,
      "the first remaining graph becomes current",
    );
    assert.equal(await refused("deleteGraph", gone.id), "График уже удалён");
    const [entry] = await ok<{ id: string; expiresAt: string }[]>("trash");
    assert.equal(entry?.expiresAt, "2026-07-01T12:00:00.000Z");
    await page.evaluate((days) => (window.clock += days), 31 * DAY_MS);
    assert.deepEqual(await ok("trash"), []);
    assert.equal(await refused("restoreGraph", gone.id), "Срок восстановления истёк");
    assert.equal(await refused("createGraph", gone), "График уже существует");
    const current = (await ok<{ journal: Journal }>("load")).journal;
    const back = await ok("save", gone, current.revision, true);
    assert.equal(back.id, gone.id);
    assert.deepEqual(
      (await ok<{ id: string }[]>("graphs")).map((s) => s.id),
      [keep.id, gone.id],
    );
  });

  test("importing an older export of a trashed graph keeps the trashed version beyond backup rotation", async () => {
    const older = await ok("createGraph", graph("Старый экспорт"));
    const newer = await ok("save", withEvent(older, "позже"), older.revision, false);
    await ok("deleteGraph", newer.id);
    const current = (await ok<{ journal: Journal | null }>("load")).journal;
    let revision = (await ok("save", older, current?.revision ?? 0, true)).revision;
    for (let save = 0; save < 31; save += 1) {
      revision = (await ok("save", withEvent(older, `шаг ${save}`), revision, false)).revision;
    }
    assert.deepEqual((await storedRecord()).keptFromTrash, ["позже"]);
  });

  test("a graph deleted within 30 days is restored as current", async () => {
    const gone = await ok("createGraph", graph("Вернётся"));
    assert.equal(await ok<Journal | null>("deleteGraph", gone.id), null);
    await page.evaluate((days) => (window.clock += days), 29 * DAY_MS);
    const restored = await ok("restoreGraph", gone.id);
    assert.equal(restored.id, gone.id);
    assert.deepEqual(await ok("trash"), []);
  });

  test("export downloads Kivo-<UTC date>.json with two-space JSON", async () => {
    assert.equal(await refused("export"), "Сначала создай график");
    const saved = await ok("createGraph", graph("Экспорт"));
    const [download] = await Promise.all([page.waitForEvent("download"), call("export")]);
    assert.equal(download.suggestedFilename(), "Kivo-2026-06-01.json");
    const stream = await download.createReadStream();
    const chunks: Buffer[] = [];
    for await (const chunk of stream) chunks.push(chunk as Buffer);
    assert.equal(Buffer.concat(chunks).toString("utf8"), JSON.stringify(saved, null, 2));
  });

  test("import reads the chosen file: version 1 comes back upgraded, over 32 MiB is refused", async () => {
    const old = { ...withEvent(graph("Старый"), "рост"), schemaVersion: 1 };
    const importFile = async (name: string, text: string) => {
      await page.evaluate(() => delete (window as { imported?: unknown }).imported);
      const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#import")]);
      // A path, not a buffer: the local browser reads it directly instead of over the protocol.
      const path = join(await mkdtemp(join(tmpdir(), "kivo-import-")), name);
      await writeFile(path, text);
      await chooser.setFiles(path);
      await page.waitForFunction(() => "imported" in window);
      return page.evaluate(() => (window as { imported?: unknown }).imported);
    };
    const imported = (await importFile("old.json", JSON.stringify(old))) as { ok: Journal };
    assert.deepEqual([imported.ok.schemaVersion, imported.ok.events[0]!.text], [2, "рост"]);
    assert.deepEqual(await importFile("big.json", " ".repeat(32 * 1024 * 1024 + 1)), {
      error: "Файл слишком большой",
    });
    assert.deepEqual(await importFile("bad.json", "{"), {
      error: await page.evaluate(() => {
        try {
          return JSON.parse("{");
        } catch (error) {
          return (error as Error).message;
        }
      }),
    });
  });

  test("desktop-only operations answer as the browser build", async () => {
    assert.equal((await ok<{ platform: string }>("preferences")).platform, "mobile");
    assert.equal(await refused("configure", { tray: true }), "Эта настройка доступна только на компьютере");
    const status = await ok<{ state: string; version: string }>("checkUpdate");
    assert.deepEqual([status.state, status.version], ["unconfigured", "2.0.0.2"]);
    assert.equal(
      await ok("backups"),
      "Резервные копии доступны через экспорт JSON. Сохрани файл вне приложения.",
    );
  });
});
