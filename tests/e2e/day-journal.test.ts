// The day panel, the ledger, the journal view, the day dialogs and the resizable workspace in
// Chromium on the browser bridge (the page's own indexed database), from fresh browser storage.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { seriousViolations } from "../support/axe.js";
import { candlePoint, inShell } from "./chart-page.js";
import { dayJournalFixture, TODAY } from "./day-journal-fixture.js";
import { ARTIFACTS, gotoShell, openShell, servePage, type Served, type Opened } from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

/** A fresh browser profile: the graph is created through the page's bridge, then the page reloads. */
async function openJournal(
  viewport = { width: 1280, height: 800 },
  storage: Record<string, string> = {},
): Promise<Opened> {
  const opened = await openShell(served, null, viewport);
  await opened.page.addInitScript((storage) => {
    for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  }, storage);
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
      await page.locator(".ledger").screenshot({ path: `${ARTIFACTS}${name}-ledger.png` });
      assert.deepEqual(await seriousViolations(page), []);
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

async function cellTexts(page: Page, selector: string): Promise<string[]> {
  return (await page.locator(selector).allTextContents()).map((text) => text.trim());
}

async function summaryFigures(page: Page): Promise<string[]> {
  return [
    (await page.textContent(".summary-label")) ?? "",
    ...(await cellTexts(page, ".summary-figure strong")),
  ];
}

test("each ledger tab shows its rows and the week and month figures", async () => {
  const { page, context, errors } = await openJournal();
  try {
    const rows = await page
      .locator(".ledger-table tbody tr")
      .evaluateAll((trs) =>
        trs.map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent!.trim())),
      );
    // Newest day first, a day's events in reverse of their order; the value after each event.
    assert.deepEqual(rows, [
      ["20 мая 15:00", "Кофе", "+3 (+0,28%)", "1\u00a0058"],
      ["20 мая 10:00", "Новая работа", "+25 (+2,43%)", "1\u00a0055"],
      ["19 мая 10:00", "Простуда", "\u22127 (\u22120,68%)", "1\u00a0030"],
      ["18 мая 10:00", "Прогулка", "+12 (+1,17%)", "1\u00a0037"],
      ["13 мая 09:00", "Старт проекта", "+20 (+1,99%)", "1\u00a0025"],
      ["30 апр. 09:00", "Апрельский старт", "+5 (+0,5%)", "1\u00a0005"],
    ]);

    await page.click('[data-ledger="summary"]');
    // This week, 20–26 May: 1030 → 1058 over two events of 25 and 3.
    assert.deepEqual(await summaryFigures(page), ["20 мая — 26 мая", "+28 (+2,72%)", "2", "28"]);
    assert.equal(await page.isDisabled('[data-summary-step="1"]'), true);
    assert.deepEqual(await cellTexts(page, ".summary-columns section:first-child .summary-text"), [
      "Новая работа",
      "Кофе",
    ]);
    await page.click('[data-summary-step="-1"]');
    // 13–19 May: 1005 → 1030 over 20, 12 and −7.
    assert.deepEqual(await summaryFigures(page), ["13 мая — 19 мая", "+25 (+2,49%)", "3", "39"]);
    assert.equal(await page.isDisabled('[data-summary-step="1"]'), false);
    assert.deepEqual(await cellTexts(page, ".summary-columns section:last-child .summary-when"), [
      "19 мая",
      "13 мая · Понедельник",
    ]);
    await page.click('[data-summary-period="month"]');
    // May: 1005 → 1058 over five events, turnover 20 + 12 + 7 + 25 + 3.
    assert.deepEqual(await summaryFigures(page), ["май 2024", "+53 (+5,27%)", "5", "67"]);
    assert.equal(await page.isDisabled('[data-summary-step="1"]'), true);
    await page.click('[data-summary-step="-1"]');
    assert.deepEqual(await summaryFigures(page), ["апрель 2024", "+5 (+0,5%)", "1", "5"]);
    assert.match((await page.textContent(".summary-columns")) ?? "", /Заметок за этот период нет\./);
    await shot(page, "day-journal-summary-month");
    assert.deepEqual(await seriousViolations(page), []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("a ledger date focuses the chart on its day", async () => {
  const { page, context, errors } = await openJournal();
  try {
    await page.click('.ledger-event:has-text("Прогулка")');
    await page.waitForFunction(
      () => (document.querySelector("#selected-date") as HTMLInputElement).value === "2024-05-18",
    );
    const view = await shell(page, (app) => ({
      selected: app.state.selected,
      end: app.state.end,
      autoRange: app.state.autoRange,
      autoLayout: app.state.autoLayout,
      viewport: app.state.horizontalViewport,
    }));
    assert.deepEqual(view, {
      selected: "2024-05-18",
      end: "2024-05-18",
      autoRange: false,
      autoLayout: false,
      viewport: null,
    });
    assert.match(await dayPanelText(page), /Прогулка/);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("search finds a day by a word of its note in any case, and by a date prefix", async () => {
  const { page, context, errors } = await openJournal();
  try {
    await page.click('.main-nav [data-view="journal"]');
    await page.waitForSelector("#journal-search");
    assert.match((await page.textContent(".journal-head")) ?? "", /5 дней с записями/);
    const shownDates = () =>
      page
        .locator(".journal-day")
        .evaluateAll((days) => days.map((day) => (day as HTMLElement).dataset.date));
    assert.deepEqual(await shownDates(), [
      "2024-05-20",
      "2024-05-19",
      "2024-05-18",
      "2024-05-13",
      "2024-04-30",
    ]);
    // query → the days found and the texts marked as they are written
    const cases: [string, string[], string[]][] = [
      ["дЮНЫ", ["2024-05-19"], ["Дюны"]],
      ["КНИГОЙ", ["2024-05-19"], ["книгой"]],
      ["новая РАБОТА", ["2024-05-20"], ["Новая работа"]],
      ["2024-05", ["2024-05-20", "2024-05-19", "2024-05-18", "2024-05-13"], []],
    ];
    for (const [query, expected, marked] of cases) {
      await page.fill("#journal-search", query);
      assert.deepEqual(await shownDates(), expected, query);
      assert.deepEqual(await page.locator("#journal-list mark").allTextContents(), marked, query);
    }
    await page.fill("#journal-search", "марсоход");
    assert.match((await page.textContent("#journal-list")) ?? "", /Ничего не нашлось/);
    assert.equal(await page.isVisible("#load-more"), false);
    await page.fill("#journal-search", "дюны");
    assert.equal(await page.textContent(".journal-month"), "май 2024");
    await shot(page, "day-journal-search");
    await page.click('[data-open-day="2024-05-19"]');
    await page.waitForSelector("#day-panel .day-head");
    assert.equal(await shell(page, (app) => app.state.selected), "2024-05-19");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

const LAYOUT_KEY = "tarvo-panel-layout";

async function storedLayout(page: Page): Promise<unknown> {
  return page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "null") as unknown, LAYOUT_KEY);
}

async function centre(page: Page, selector: string): Promise<{ x: number; y: number }> {
  const box = (await page.locator(selector).boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function width(page: Page, selector: string): Promise<number> {
  return Math.round((await page.locator(selector).boundingBox())!.width);
}

test("the panels resize by keys, mouse and touch, and the layout persists", async () => {
  const { page, context, errors } = await openJournal({ width: 1400, height: 900 });
  try {
    assert.equal(await page.getAttribute("#panel-resizer", "aria-valuenow"), "220");
    assert.equal(await page.getAttribute("#side-resizer", "aria-valuenow"), "310");
    assert.equal(await width(page, "#day-panel"), 310);
    assert.equal(await storedLayout(page), null);

    await page.focus("#panel-resizer");
    await page.keyboard.press("ArrowUp");
    assert.deepEqual(await storedLayout(page), { height: 240, above: false, sideWidth: 310 });
    await page.keyboard.press("Home");
    assert.equal(await page.getAttribute("#panel-resizer", "aria-valuenow"), "220");
    await page.focus("#side-resizer");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await width(page, "#day-panel"), 330);
    await page.keyboard.press("ArrowRight");

    // Mouse: dragged 50 px left; nothing is stored until the button is released.
    const side = await centre(page, "#side-resizer");
    await page.mouse.move(side.x, side.y);
    await page.mouse.down();
    await page.mouse.move(side.x - 25, side.y, { steps: 3 });
    await page.mouse.move(side.x - 50, side.y, { steps: 3 });
    assert.equal(await width(page, "#day-panel"), 360);
    assert.deepEqual(await storedLayout(page), { height: 220, above: false, sideWidth: 310 });
    await page.mouse.up();
    assert.deepEqual(await storedLayout(page), { height: 220, above: false, sideWidth: 360 });

    // Touch: the strip's separator dragged 30 px up grows the strip below the chart.
    const strip = await centre(page, "#panel-resizer");
    const touch = await context.newCDPSession(page);
    await touch.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [strip] });
    await touch.send("Input.dispatchTouchEvent", {
      type: "touchMove",
      touchPoints: [{ x: strip.x, y: strip.y - 15 }],
    });
    await touch.send("Input.dispatchTouchEvent", {
      type: "touchMove",
      touchPoints: [{ x: strip.x, y: strip.y - 30 }],
    });
    await touch.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    assert.deepEqual(await storedLayout(page), { height: 250, above: false, sideWidth: 360 });

    assert.equal(await page.textContent("#ledger-position"), "↑ Сверху");
    await page.click("#ledger-position");
    assert.equal(await page.textContent("#ledger-position"), "↓ Снизу");
    assert.deepEqual(await storedLayout(page), { height: 250, above: true, sideWidth: 360 });

    await page.reload();
    await page.waitForSelector("#day-panel .day-head");
    assert.equal(await width(page, "#day-panel"), 360);
    assert.equal(await page.getAttribute("#panel-resizer", "aria-valuenow"), "250");
    const ledgerTop = (await page.locator(".ledger").boundingBox())!.y;
    const chartTop = (await page.locator(".chart-panel").boundingBox())!.y;
    assert.ok(ledgerTop < chartTop, "the strip sits above the chart after a reload");
    await shot(page, "day-journal-strip-above");

    await page.dblclick("#side-resizer");
    assert.deepEqual(await storedLayout(page), { height: 250, above: true, sideWidth: 310 });
    await page.dblclick("#panel-resizer", { position: { x: 100, y: 5 } });
    assert.deepEqual(await storedLayout(page), { height: 220, above: true, sideWidth: 310 });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("a short window shows the strip at its smallest and keeps the stored height", async () => {
  const { page, context } = await openJournal(
    { width: 1000, height: 720 },
    { [LAYOUT_KEY]: JSON.stringify({ height: 1000, sideWidth: 300 }) },
  );
  try {
    const workspaceHeight = await page
      .locator("#chart-workspace")
      .evaluate((element) => element.clientHeight);
    const expected = Math.max(130, Math.min(420, workspaceHeight - 365));
    assert.equal(await page.getAttribute("#panel-resizer", "aria-valuenow"), String(expected));
    assert.equal(await page.getAttribute("#panel-resizer", "aria-valuemax"), String(expected));
    assert.equal(Math.round((await page.locator(".ledger").boundingBox())!.height), expected);
    assert.deepEqual(await storedLayout(page), { height: 1000, sideWidth: 300 });
  } finally {
    await context.close();
  }
});

test("an English page shows the day journal's own texts in English", async () => {
  const { page, context, errors } = await openJournal(
    { width: 1280, height: 800 },
    { "kivo-language": "en" },
  );
  const CHROME =
    ".ledger-head, thead, .day-head, .day-events-head, .day-total-label, .day-empty, #add-selected, .summary-toolbar, .summary-figure > span, .summary-columns h3, .summary-columns .muted, .quick-note-actions, .journal-head, .journal-open, .modal-eyebrow, dialog h2, dialog label > span, .form-footer";
  const russianIn = () =>
    page.evaluate((selector) => {
      const out: string[] = [];
      for (const element of document.querySelectorAll<HTMLElement>(selector)) {
        const texts = [
          element.textContent ?? "",
          ...[...element.querySelectorAll("[placeholder], [aria-label], [title]")].flatMap((e) => [
            e.getAttribute("placeholder") ?? "",
            e.getAttribute("aria-label") ?? "",
            e.getAttribute("title") ?? "",
          ]),
        ];
        for (const text of texts) if (/[А-Яа-яЁё]/.test(text)) out.push(text.trim());
      }
      return out;
    }, CHROME);
  try {
    const seen: string[] = [];
    for (const tab of ["events", "notes", "favorites", "summary"]) {
      await page.click(`[data-ledger="${tab}"]`);
      seen.push(...(await russianIn()));
    }
    await page.click("#edit-day");
    await page.waitForSelector("dialog.modal[open]");
    seen.push(...(await russianIn()));
    await page.keyboard.press("Escape");
    await page.click('.main-nav [data-view="journal"]');
    await page.waitForSelector("#journal-search");
    seen.push(...(await russianIn()));
    assert.deepEqual(seen, []);
    assert.match((await page.textContent(".journal-month")) ?? "", /^May 2024$/);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the day details dialog shows the day and leads to the day dialog", async () => {
  const { page, context, errors } = await openJournal({ width: 1000, height: 720 });
  try {
    await page.evaluate(async () => {
      const app = (await import("/app.js" as string)) as ShellModule;
      app.actions.openDayDetails!("2024-05-13");
    });
    await page.waitForSelector("dialog.modal[open] .day-details");
    assert.equal(await page.textContent("dialog.modal h2"), "Понедельник");
    assert.equal(await page.textContent("dialog.modal .day-note"), "Начало недели");
    assert.equal(await page.textContent("dialog.modal .day-total-value"), "+20 (+1,99%)");
    assert.deepEqual(await cellTexts(page, "dialog.modal .event-title"), ["Старт проекта"]);
    assert.equal(await page.evaluate(() => document.activeElement?.id), "details-add-event");
    await shot(page, "day-journal-day-details");
    assert.deepEqual(await seriousViolations(page), []);
    await page.click("#details-day-form");
    await page.waitForSelector("dialog.modal[open] #day-title");
    assert.equal(await page.inputValue("#day-title"), "Понедельник");
    assert.equal(await page.inputValue("#day-note"), "Начало недели");
    await page.keyboard.press("Escape");
    await page.waitForSelector("dialog.modal[open]", { state: "detached" });

    await page.evaluate(async () => {
      const app = (await import("/app.js" as string)) as ShellModule;
      app.actions.openDayDetails!("2024-05-14");
    });
    // The closed day form leaves the page a task after Escape: read the open dialog only.
    assert.equal(await page.textContent("dialog.modal[open] h2"), "События дня");
    assert.match((await page.textContent("dialog.modal[open]")) ?? "", /В этот день нет событий\./);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("with events ordered by time, the arrows swap an event's time with its neighbour", async () => {
  const { page, context, errors } = await openJournal();
  try {
    await selectDay(page, "2024-05-20");
    // Newest entry first by default, and no arrows.
    assert.deepEqual(await cellTexts(page, "#day-panel .event-title"), ["Кофе", "Новая работа"]);
    assert.equal(await page.locator("#day-panel [data-move]").count(), 0);
    await page.evaluate(async () => {
      const app = (await import("/app.js" as string)) as ShellModule;
      await app.commit((journal) => ({ ...journal, settings: { ...journal.settings, eventOrder: "time" } }));
      app.render();
    });
    assert.deepEqual(await cellTexts(page, "#day-panel .event-title"), ["Новая работа", "Кофе"]);
    assert.equal(await page.isDisabled('#day-panel .event-row:first-child [data-move="-1"]'), true);
    assert.equal(await page.isDisabled('#day-panel .event-row:last-child [data-move="1"]'), true);
    await page.click('#day-panel .event-row:first-child [data-move="1"]');
    await page.waitForFunction(
      () => document.querySelector("#day-panel .event-title")?.textContent === "Кофе",
    );
    assert.deepEqual(await cellTexts(page, "#day-panel .event-time"), ["10:00", "15:00"]);
    const stored = await shell(page, (app) =>
      app.state.journal!.events.filter((e) => e.date === "2024-05-20").map((e) => `${e.text} ${e.time}`),
    );
    assert.deepEqual(stored.sort(), ["Кофе 10:00", "Новая работа 15:00"]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

interface ChosenDayCase {
  name: string;
  date: string;
  /** Chooses the day from a real screen and opens the event dialog with the button under test. */
  open(page: Page, date: string): Promise<void>;
}

const CHOSEN_DAY_CASES: ChosenDayCase[] = [
  {
    name: "a ledger date, then the day panel's #add-selected",
    date: "2024-05-18",
    async open(page) {
      await page.click('.ledger-event:has-text("Прогулка")');
      await page.click("#add-selected");
    },
  },
  {
    name: "a candle's hover card, then the day details' button",
    date: "2024-05-19",
    async open(page, date) {
      const index = await inShell<number>(
        page,
        `return shell.currentFrame().visual.findIndex((bar) => bar.date === ${JSON.stringify(date)});`,
      );
      const point = await candlePoint(page, index, "close");
      await page.mouse.move(point.x - 30, point.y);
      await page.mouse.move(point.x, point.y, { steps: 4 });
      await page.click("#open-hover-day");
      await page.click("#details-add-event");
    },
  },
  {
    name: "a day before the history on the minute chart, then #first-event",
    date: "2024-04-20",
    async open(page, date) {
      await page.click('[data-interval="15"]');
      await selectDay(page, date);
      await page.click("#first-event");
    },
  },
];

test("an event added from a chosen past day is recorded on that day", async () => {
  for (const { name, date, open } of CHOSEN_DAY_CASES) {
    const { page, context, errors } = await openJournal({ width: 1280, height: 800 });
    try {
      await open(page, date);
      await page.waitForSelector("dialog.event-modal[open]");
      // The dialog shows the day it will record, with its picker, not "now".
      assert.equal(await page.isVisible("#event-form .date-picker"), true, name);
      assert.equal(await page.inputValue("#event-form .date-picker"), date, name);
      assert.equal(await page.getAttribute('[data-moment="custom"]', "aria-pressed"), "true", name);
      await page.fill("#event-form [name=text]", `Запись ${date}`);
      await page.click(".entry-submit");
      await page.waitForSelector("dialog.event-modal", { state: "detached" });
      await page.reload();
      await page.waitForSelector("#day-panel .day-head");
      await selectDay(page, date);
      assert.match(await dayPanelText(page), new RegExp(`Запись ${date}`), name);
      const stored = await page.evaluate(async () => (await window.desktop!.load()).journal!.events);
      assert.deepEqual(
        stored.filter((event) => event.text.startsWith("Запись")).map((event) => event.date),
        [date],
        name,
      );
      assert.deepEqual(errors, [], name);
    } finally {
      await context.close();
    }
  }
});

test("a day dialog closed without saving leaves its prompt in the day panel", async () => {
  const { page, context, errors } = await openJournal();
  try {
    await selectDay(page, "2024-05-18");
    for (let round = 0; round < 2; round++) {
      await page.click("#edit-day");
      await page.waitForSelector("dialog.modal[open] .day-form-prompt");
      const prompt = await page.textContent("dialog.modal[open] .day-form-prompt");
      await page.click("#cancel-day");
      await page.waitForSelector("dialog.modal[open]", { state: "detached" });
      assert.equal(await page.textContent("#day-panel .day-prompt"), prompt, `round ${round}`);
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
