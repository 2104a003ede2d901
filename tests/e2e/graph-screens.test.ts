// Onboarding, demo, home, trash and journal files in Chromium on the browser bridge, from a fresh
// browser storage as a new user meets them, through the real buttons and the file chooser.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { createJournal, type Journal } from "../../src/domain.js";
import { UNREADABLE_NOTICE, graphFileName } from "../../desktop/library.js";
import { seriousViolations } from "../support/axe.js";
import { bridgeMissing, HostBridge } from "../support/host-bridge.js";
import {
  ARTIFACTS,
  gotoShell,
  onDesktopHost,
  openShell,
  servePage,
  type Opened,
  type Served,
} from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");

let served: Served;
let scratch = "";
before(async () => {
  served = await servePage();
  scratch = await mkdtemp(join(tmpdir(), "kivo-graphs-"));
});
after(async () => {
  await served.close();
});

const WIDE = { width: 1000, height: 720 };
const NARROW = { width: 390, height: 844 };

/** A fresh browser storage: the page starts on the browser bridge with no graph. */
async function newUser(viewport = WIDE) {
  const opened = await openShell(served, null, viewport);
  await gotoShell(opened.page, served.url);
  return opened;
}

interface Shown {
  view: string;
  demo: boolean;
  interval: number;
  name: string | null;
  id: string | null;
  starter: number | null;
  initial: number | null;
  events: number;
}

function shown(page: Page): Promise<Shown> {
  return page.evaluate(async () => {
    const { state } = (await import("/app.js" as string)) as ShellModule;
    const journal = state.journal;
    return {
      view: document.body.dataset.view ?? "",
      demo: state.demo,
      interval: state.interval,
      name: journal?.settings.name ?? null,
      id: journal?.id ?? null,
      starter: journal?.settings.starter?.remaining ?? null,
      initial: journal?.settings.initial ?? null,
      events: journal?.events.filter((event) => event.deletedAt === null).length ?? 0,
    };
  });
}

/** The page on the desktop bridge over the data folder (the real kivo-bridge); the folder goes afterwards. */
async function onDesktopFolder(dataDir: string, body: (opened: Opened) => Promise<void>): Promise<void> {
  const host = HostBridge.start(dataDir);
  const opened = await openShell(served, null);
  try {
    await onDesktopHost(opened.page, host);
    await gotoShell(opened.page, served.url);
    await body(opened);
  } finally {
    await opened.context.close();
    await host.close();
    await rm(dataDir, { recursive: true, force: true });
  }
}

/** What the browser bridge has stored: the current graph and the library's list. */
function stored(
  page: Page,
): Promise<{ current: Journal | null; graphs: { name: string; events: number }[] }> {
  return page.evaluate(async () => {
    const desktop = window.desktop!;
    const current = (await desktop.load()).journal;
    const graphs = (await desktop.graphs()).map(({ name, events }) => ({ name, events }));
    return { current, graphs };
  });
}

async function toastText(page: Page, pattern: RegExp): Promise<string> {
  await page.waitForFunction(
    (source) => new RegExp(source).test(document.querySelector("#toast.show")?.textContent ?? ""),
    pattern.source,
  );
  return (await page.textContent("#toast")) ?? "";
}

/** A new graph greets with the coin dialog in its welcome form; the user puts it off. */
async function dismissWelcomeCoin(page: Page): Promise<void> {
  await page.waitForSelector("dialog.coin-modal[open]");
  assert.equal(await page.textContent("dialog.coin-modal h2"), "Настроим монетку?");
  await page.click("dialog.coin-modal [data-coin-later]");
  await page.waitForSelector("dialog.coin-modal", { state: "detached" });
}

async function createFirstGraph(page: Page, name: string, initial: string, starter: boolean): Promise<void> {
  await page.fill("#start-form [name=name]", name);
  await page.fill("#start-form [name=initial]", initial);
  await page.check(`#start-form [name=starterMode][value=${starter ? "visual" : "manual"}]`);
  await page.click(".start-submit");
  await page.waitForSelector("body[data-view=chart] .overview");
  await dismissWelcomeCoin(page);
}

async function openHome(page: Page): Promise<void> {
  await page.click("#home-button");
  await page.waitForSelector(".graph-cards");
}

async function assertAccessible(page: Page, where: string): Promise<void> {
  assert.deepEqual(await seriousViolations(page), [], where);
}

test("onboarding with and without the starter rhythm opens the chart at the right value; a reload keeps it", async () => {
  const cases = [
    { starter: true, name: "Моя линия", initial: "250", interval: 60, remaining: 30, value: "250" },
    {
      starter: false,
      name: "Чистый лист",
      initial: "1234.5",
      interval: 15,
      remaining: null,
      value: "1 234,5",
    },
  ];
  for (const { starter, name, initial, interval, remaining, value } of cases) {
    const { page, context, errors } = await newUser();
    assert.equal(await page.textContent("#start-heading"), "С какой точки начнём?");
    if (starter) {
      await page.screenshot({ path: join(ARTIFACTS, "onboarding.png") });
      await assertAccessible(page, "onboarding");
    }
    await createFirstGraph(page, name, initial, starter);
    const after = await shown(page);
    assert.deepEqual(
      {
        view: after.view,
        interval: after.interval,
        name: after.name,
        starter: after.starter,
        initial: after.initial,
      },
      { view: "chart", interval, name, starter: remaining, initial: Number(initial) },
    );
    assert.equal((await page.textContent(".main-value"))?.replace(/\s/g, " "), value);
    assert.equal(await page.isVisible("#starter-banner"), starter, "the starter banner");
    await page.reload();
    await page.waitForSelector("body[data-view=chart] .overview");
    assert.equal((await shown(page)).name, name, "reload keeps the graph");
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test("a name the journal model refuses stays in the form with its message; nothing is stored", async () => {
  const { page, context } = await newUser();
  await page.fill("#start-form [name=name]", "   ");
  await page.click(".start-submit");
  await page.waitForFunction(() => document.querySelector("#start-form .form-error")?.textContent !== "");
  assert.match((await page.textContent("#start-form .form-error")) ?? "", /назван/i);
  assert.equal(await page.isEnabled(".start-submit"), true);
  assert.deepEqual(await stored(page), { current: null, graphs: [] });
  await context.close();
});

test("the onboarding at 390 px stacks its columns without clipping", async () => {
  const { page, context } = await newUser(NARROW);
  await page.screenshot({ path: join(ARTIFACTS, "onboarding-narrow.png"), fullPage: true });
  const overflow = await page.evaluate(() => document.querySelector(".onboarding")!.scrollWidth > innerWidth);
  assert.equal(overflow, false);
  await assertAccessible(page, "onboarding, 390 px");
  await context.close();
});

test(
  "the desktop's first-run dialog over onboarding offers the language choice; English reloads both in English",
  { skip: bridgeMissing },
  async () => {
    const dataDir = await mkdtemp(join(tmpdir(), "kivo-first-run-"));
    await onDesktopFolder(dataDir, async ({ page, errors }) => {
      // A fresh data folder: the host asks how the program starts, over the onboarding.
      await page.waitForSelector("dialog[open] #application-form");
      assert.equal(await page.textContent("dialog[open] h2"), "Как запускать Kivo.");
      await page.focus("dialog[open] #first-run-language");
      await page.keyboard.press("ArrowDown");
      await page.waitForFunction(
        () => document.querySelector("dialog[open] h2")?.textContent === "How Kivo. starts",
      );
      assert.equal(await page.inputValue("#language-select"), "en");
      await page.screenshot({ path: join(ARTIFACTS, "first-run-english.png") });
      await assertAccessible(page, "first-run dialog");
      assert.deepEqual(errors, []);
    });
  },
);

test(
  "a start that cannot refresh the graph's copy shows the chart, then names the file it left alone",
  { skip: bridgeMissing },
  async () => {
    const dataDir = await mkdtemp(join(tmpdir(), "kivo-copy-"));
    const journal = createJournal("Упрямая копия", 1000);
    await writeFile(join(dataDir, "journal.json"), JSON.stringify(journal, null, 2));
    await writeFile(join(dataDir, "preferences.json"), JSON.stringify({ initialized: true }));
    // A folder where the graph's copy belongs: the rename over it fails.
    const copy = `graphs/${await graphFileName(journal.id)}`;
    await mkdir(join(dataDir, copy), { recursive: true });
    await onDesktopFolder(dataDir, async ({ page, errors }) => {
      await page.waitForSelector("body[data-view=chart] .overview");
      const text = await toastText(page, /не удалось прочитать или изменить/);
      assert.equal(text, `${UNREADABLE_NOTICE}\n${copy}`);
      assert.equal((await shown(page)).name, "Упрямая копия");
      assert.deepEqual(errors, []);
    });
  },
);

test("the demo keeps the user's look, changes nothing stored, and the way back shows the graph unchanged", async () => {
  const { page, context, errors } = await newUser();
  await page.check("#start-form [name=preset][value=day]");
  assert.equal(await page.getAttribute("html", "data-theme"), "light", "a preset restyles the page at once");
  await createFirstGraph(page, "Своя", "100", false);
  const before = await stored(page);
  await openHome(page);
  await page.click("#home-demo");
  await page.waitForSelector(".demo-badge");
  const demo = await shown(page);
  assert.equal(demo.demo, true);
  assert.equal(demo.events, 138);
  assert.equal(await page.getAttribute("html", "data-theme"), "light", "the demo in the user's theme");
  assert.match((await page.textContent("footer")) ?? "", /записи не сохраняются/);
  await page.screenshot({ path: join(ARTIFACTS, "demo.png") });
  // A change made in the demo lands in memory only.
  await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    await shell.commit((journal) => ({
      ...journal,
      settings: { ...journal.settings, name: "Изменено в демо" },
    }));
  });
  assert.equal((await shown(page)).name, "Изменено в демо");
  // The file actions of the settings dialog refuse in the demo.
  for (const action of ["exportJournal", "importJournal", "openBackups"] as const) {
    await page.evaluate(async (name) => {
      const shell = (await import("/app.js" as string)) as ShellModule;
      document.getElementById("toast")!.classList.remove("show");
      shell.actions[name]?.();
    }, action);
    assert.match(await toastText(page, /не сохраняются/), /Демонстрация/, action);
  }
  assert.deepEqual(await stored(page), before, "nothing stored changed");
  await page.click("#exit-demo");
  await page.waitForFunction(() => !document.querySelector(".demo-badge"));
  const back = await shown(page);
  assert.deepEqual([back.demo, back.name, back.events], [false, "Своя", 0]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a second graph is created, switched to and back; a deleted graph comes back from the trash", async () => {
  const { page, context, errors } = await newUser();
  await createFirstGraph(page, "Первый", "100", false);
  const first = (await shown(page)).id;
  await openHome(page);
  await page.screenshot({ path: join(ARTIFACTS, "home.png") });
  await assertAccessible(page, "home");
  await page.click("#new-graph");
  await page.fill("#new-graph-form [name=name]", "Второй");
  await page.fill("#new-graph-form [name=initial]", "50");
  await page.keyboard.press("Enter");
  await page.waitForSelector("body[data-view=chart] .overview");
  await dismissWelcomeCoin(page);
  const second = await shown(page);
  assert.deepEqual([second.name, second.interval, second.starter], ["Второй", 60, 30]);

  await openHome(page);
  assert.deepEqual(
    await page.$$eval(".graph-card", (cards) =>
      cards.map((card) => [card.querySelector("h2")?.textContent, card.classList.contains("current")]),
    ),
    [
      ["Первый", false],
      ["Второй", true],
    ],
  );
  await page.click(`.graph-card[data-id="${first}"] [data-action=open]`);
  await page.waitForSelector("body[data-view=chart] .overview");
  assert.deepEqual([(await shown(page)).name, (await shown(page)).interval], ["Первый", 1440]);

  await openHome(page);
  const secondCard = `.graph-card:not(.current)`;
  await page.click(`${secondCard} summary`);
  await page.click(`${secondCard} [data-action=delete]`);
  assert.equal(await page.textContent("dialog.modal h2"), "Удалить «Второй»?");
  await page.keyboard.press("Enter");
  assert.match(await toastText(page, /График удалён/), /Копия сохранена/);
  await page.waitForFunction(() => document.querySelectorAll(".graph-card").length === 1);
  assert.equal((await shown(page)).name, "Первый", "deleting another graph leaves the current one");

  await page.click("#home-trash");
  await page.waitForSelector(".trash-entry");
  assert.match((await page.textContent(".trash-entry")) ?? "", /Второй.*0 событий · до/);
  await page.screenshot({ path: join(ARTIFACTS, "trash.png") });
  await assertAccessible(page, "trash");
  await page.click(".trash-entry [data-restore]");
  await page.waitForSelector("body[data-view=chart] .overview");
  assert.match(await toastText(page, /восстановлен/), /График восстановлен/);
  const restored = await shown(page);
  assert.deepEqual([restored.name, restored.interval], ["Второй", 15]);
  assert.deepEqual((await stored(page)).graphs.map(({ name }) => name).sort(), ["Второй", "Первый"]);
  assert.deepEqual(errors, []);
  await context.close();
});

async function exportToFile(page: Page, file: string): Promise<void> {
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#home-export")]);
  await download.saveAs(file);
  await toastText(page, /экспортирован/);
}

async function chooseImport(page: Page, file: string): Promise<void> {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#home-import")]);
  await chooser.setFiles(file);
}

test("an exported graph imported back gives the same journal; bad files are refused with their message", async () => {
  const { page, context, errors } = await newUser();
  await createFirstGraph(page, "Экспорт", "100", false);
  await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    await shell.commit((journal) => ({
      ...journal,
      events: [
        {
          id: "e1",
          date: "2026-01-05",
          time: "09:30",
          order: 0,
          text: "Важное",
          delta: 12.5,
          unit: "points",
          createdAt: journal.createdAt,
          updatedAt: journal.createdAt,
          deletedAt: null,
        },
      ],
    }));
  });
  await openHome(page);
  const file = join(scratch, "export.json");
  await exportToFile(page, file);
  const exported = JSON.parse(await readFile(file, "utf8")) as Journal;
  const original = (await stored(page)).current!;
  assert.deepEqual(exported, original, "the file holds the stored journal");

  await chooseImport(page, file);
  await page.waitForSelector("dialog.modal .import-target");
  assert.match((await page.textContent("dialog.modal")) ?? "", /1 дней · 1 событий/);
  await page.keyboard.press("Enter");
  assert.match(await toastText(page, /восстановлен/), /Дневник восстановлен/);
  const after = (await stored(page)).current!;
  // The store stamps its own revision and save time; everything else comes from the file.
  const content = (journal: Journal) => ({ ...journal, revision: 0, updatedAt: "" });
  assert.deepEqual(content(after), content(original), "the same journal after the round trip");

  const bad = [
    { name: "not-json.json", text: "{ not json", message: /^Импорт отменён: .*JSON/ },
    { name: "not-journal.json", text: JSON.stringify({ hello: 1 }), message: /^Импорт отменён: ./ },
  ];
  for (const { name, text, message } of bad) {
    const path = join(scratch, name);
    await writeFile(path, text);
    await chooseImport(page, path);
    assert.match(await toastText(page, /Импорт отменён/), message, name);
    assert.equal(await page.locator("dialog.modal").count(), 0, `${name}: no confirmation`);
  }
  const tooLarge = join(scratch, "large.json");
  await writeFile(tooLarge, Buffer.alloc(32 * 1024 * 1024 + 1, 32));
  await chooseImport(page, tooLarge);
  assert.match(await toastText(page, /Импорт отменён/), /Файл слишком большой/);
  assert.deepEqual((await stored(page)).current, after, "nothing changed by the refused files");
  assert.deepEqual(errors, []);
  await context.close();
});

test("an import of another stored graph names that graph, replaces it and leaves the open one as it was", async () => {
  const { page, context, errors } = await newUser();
  await createFirstGraph(page, "Альфа", "100", false);
  await openHome(page);
  const alphaFile = join(scratch, "alpha.json");
  await exportToFile(page, alphaFile);
  await page.click("#new-graph");
  await page.fill("#new-graph-form [name=name]", "Бета");
  await page.check("#new-graph-form [name=starterMode][value=manual]");
  await page.click("#create-graph");
  await page.waitForSelector("body[data-view=chart] .overview");
  await dismissWelcomeCoin(page);
  const beta = (await stored(page)).current!;
  // The exported Alpha, changed outside the program: renamed, with a higher value.
  const changed = JSON.parse(await readFile(alphaFile, "utf8")) as Journal;
  changed.settings.name = "Альфа из файла";
  changed.settings.initial = 300;
  await writeFile(alphaFile, JSON.stringify(changed));

  await openHome(page);
  await chooseImport(page, alphaFile);
  await page.waitForSelector("dialog.modal .import-target");
  const sentence = (await page.textContent("dialog.modal .import-target")) ?? "";
  assert.match(sentence, /«Альфа»/, "names the graph the file replaces");
  assert.match(sentence, /«Бета» не изменится/, "says the open graph stays");
  await page.click("#cancel-import");
  assert.deepEqual((await stored(page)).current, beta, "cancelling replaces nothing");

  await chooseImport(page, alphaFile);
  await page.waitForSelector("dialog.modal .import-target");
  await page.click("#confirm-import");
  await toastText(page, /Дневник восстановлен/);
  const library = await stored(page);
  assert.equal(library.current?.settings.name, "Альфа из файла");
  assert.deepEqual(
    library.graphs.map(({ name }) => name).sort(),
    ["Альфа из файла", "Бета"],
    "Alpha is replaced, Beta is kept",
  );
  assert.deepEqual(errors, []);
  await context.close();
});
