// The day panel, the ledger, the journal view, the day dialogs and the resizable workspace in
// Chromium on the browser bridge (the page's own indexed database), from fresh browser storage.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import type { BrowserContext, Page } from "playwright-core";
import { seriousViolations } from "../support/axe.js";
import { dayJournalFixture, TODAY } from "./day-journal-fixture.js";
import { ARTIFACTS, gotoShell, openShell, servePage, type Served } from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

interface Opened {
  page: Page;
  context: BrowserContext;
  errors: string[];
}

/** A fresh browser profile: the graph is created through the page's bridge, then the page reloads. */
async function openJournal(viewport = { width: 1280, height: 800 }): Promise<Opened> {
  const opened = await openShell(served, null, viewport);
  await opened.page.clock.setFixedTime(new Date(`${TODAY}T10:30:00`));
  await gotoShell(opened.page, served.url);
  const { empty, full } = dayJournalFixture();
  await opened.page.evaluate(
    async ({ empty, full }) => {
      const desktop = (window as unknown as { desktop: ShellModule["state"]["bridge"] }).desktop!;
      const created = await desktop.createGraph(empty);
      await desktop.save(full, created.revision, false);
    },
    { empty, full },
  );
  await opened.page.reload();
  await opened.page.waitForSelector("#day-panel .day-head");
  return opened;
}

async function selectDay(page: Page, date: string): Promise<void> {
  await page.fill("#selected-date", date);
  await page.waitForFunction(
    (date) => (document.querySelector("#selected-date") as HTMLInputElement)?.value === date,
    date,
  );
}

async function shot(page: Page, name: string): Promise<void> {
  await page.screenshot({ path: `${ARTIFACTS}${name}.png` });
}

test("screenshots of the workspace, wide and narrow", async () => {
  for (const [name, viewport] of [
    ["day-journal-wide", { width: 1000, height: 720 }],
    ["day-journal-large", { width: 1600, height: 1000 }],
    ["day-journal-narrow", { width: 390, height: 844 }],
  ] as const) {
    const { page, context, errors } = await openJournal(viewport);
    try {
      await selectDay(page, "2024-05-20");
      await shot(page, name);
      await page.click('[data-ledger="summary"]');
      await shot(page, `${name}-summary`);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
});

/** Reads the shell's state in the page. */
async function shell<T>(page: Page, read: (app: ShellModule) => T): Promise<T> {
  return page.evaluate(`(async () => (${read.toString()})(await import("/app.js")))()`) as Promise<T>;
}

async function dayPanelText(page: Page): Promise<string> {
  return (await page.textContent("#day-panel")) ?? "";
}

test("a day's title and note written in the day dialog are there after a reload", async () => {
  const { page, context, errors } = await openJournal();
  try {
    await selectDay(page, "2024-05-18");
    assert.match(await dayPanelText(page), /ВЫБРАННЫЙ ДЕНЬ/);
    assert.match(await dayPanelText(page), /Каким был твой день\?/);
    await page.click("#edit-day");
    await page.waitForSelector("dialog.modal[open] #day-title");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "day-title");
    assert.equal(await page.textContent("dialog.modal .modal-eyebrow"), "18 мая 2024\u00a0г.");
    await page.fill("#day-title", "  Суббота в парке  ");
    await page.fill("#day-note", "Долгая прогулка у реки");
    await shot(page, "day-journal-day-dialog");
    assert.deepEqual(await seriousViolations(page), []);
    await page.click("#save-day");
    await page.waitForSelector("dialog.modal[open]", { state: "detached" });
    assert.equal(await page.textContent("#toast"), "День сохранён");
    assert.equal(await page.textContent("#day-panel .day-title"), "Суббота в парке");

    await page.reload();
    await page.waitForSelector("#day-panel .day-head");
    assert.match(await dayPanelText(page), /СЕГОДНЯ/);
    await selectDay(page, "2024-05-18");
    assert.equal(await page.textContent("#day-panel .day-title"), "Суббота в парке");
    assert.equal(await page.textContent("#day-panel .day-note"), "Долгая прогулка у реки");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

async function quickNoteField(page: Page): Promise<string> {
  return page.inputValue("#quick-note textarea");
}

test("the quick-note draft survives switching days and a refused save, and goes once saved", async () => {
  const { page, context, errors } = await openJournal();
  try {
    await selectDay(page, "2024-05-20");
    await page.click('[data-ledger="notes"]');
    assert.equal(await page.textContent("#quick-note .quick-note-date"), "20 мая 2024\u00a0г.");
    await page.fill("#quick-note textarea", "Первый день на новой работе");
    await selectDay(page, "2024-05-19");
    assert.equal(await quickNoteField(page), "Лежал с книгой Дюны");
    await selectDay(page, "2024-05-20");
    assert.equal(await quickNoteField(page), "Первый день на новой работе");

    // A whole document lands while the note's save waits behind it: the note is refused as stale.
    await page.evaluate(async () => {
      const app = (await import("/app.js" as string)) as ShellModule;
      void app.commit(structuredClone(app.state.journal!));
      document.querySelector<HTMLButtonElement>("#save-quick-note")!.click();
    });
    await page.waitForFunction(() => document.querySelector(".quick-note-status")?.textContent !== "");
    assert.equal(await page.textContent(".quick-note-status"), "Дневник изменился. Повтори сохранение.");
    assert.equal(await page.getAttribute("#quick-note textarea", "readonly"), null);
    assert.equal(await page.isDisabled("#save-quick-note"), false);
    await selectDay(page, "2024-05-19");
    await selectDay(page, "2024-05-20");
    assert.equal(await quickNoteField(page), "Первый день на новой работе");

    await page.click("#save-quick-note");
    await page.waitForFunction(
      () => document.querySelector(".quick-note-status")?.textContent === "Сохранено",
    );
    assert.equal(await page.textContent("#day-panel .day-note"), "Первый день на новой работе");
    assert.equal(await shell(page, (app) => app.state.noteDrafts.size), 0);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("a favourite day is marked and unmarked, stored ascending and listed newest first", async () => {
  const { page, context, errors } = await openJournal();
  try {
    for (const date of ["2024-05-20", "2024-05-13"]) {
      await selectDay(page, date);
      assert.equal(await page.getAttribute("#favorite-day", "aria-pressed"), "false");
      await page.click("#favorite-day");
      await page.waitForSelector('#favorite-day[aria-pressed="true"]');
      assert.equal(await page.textContent("#favorite-day"), "★");
      assert.equal(await page.getAttribute("#favorite-day", "aria-label"), "Убрать день из избранного");
    }
    await page.reload();
    await page.waitForSelector("#day-panel .day-head");
    assert.deepEqual(await shell(page, (app) => app.state.journal!.settings.favoriteDays), [
      "2024-05-13",
      "2024-05-20",
    ]);
    await page.click('[data-ledger="favorites"]');
    const rows = await page.locator(".favorite-row .favorite-open").allTextContents();
    assert.equal(rows.length, 2);
    assert.match(rows[0]!, /^20 мая 2024\u00a0г\.2 событий\+28 \(\+2,72%\)$/);
    assert.match(rows[1]!, /^13 мая 2024\u00a0г\.Понедельник\+20 \(\+1,99%\)$/);
    await shot(page, "day-journal-favorites");

    await page.click('[data-unfavorite="2024-05-20"]');
    await page.waitForFunction(() => document.querySelectorAll(".favorite-row").length === 1);
    assert.deepEqual(await shell(page, (app) => app.state.journal!.settings.favoriteDays), ["2024-05-13"]);
    await selectDay(page, "2024-05-13");
    await page.click("#favorite-day");
    await page.waitForSelector(".ledger-empty");
    assert.match((await page.textContent("#activity-content")) ?? "", /Отмечай звёздочкой важные дни/);
    assert.deepEqual(await shell(page, (app) => app.state.journal!.settings.favoriteDays), []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
