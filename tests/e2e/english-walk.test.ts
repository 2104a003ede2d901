// A new user who chose English walks every screen and dialog in Chromium on the browser bridge:
// no Russian may be visible (text, labels, titles) except the user's own content and the fixed
// "Русский" and "Language / Язык". Each stop is saved as a screenshot at 1000x720 and at 390 px.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { bridgeMissing, HostBridge } from "../support/host-bridge.js";
import { candlePoint, inShell } from "./chart-page.js";
import { ARTIFACTS, gotoShell, onDesktopHost, openShell, servePage, type Served } from "./shell-page.js";

let served: Served;
let scratch: string;
before(async () => {
  served = await servePage();
  scratch = await mkdtemp(join(tmpdir(), "kivo-english-"));
});
after(async () => {
  await served.close();
});

const VIEWPORTS = [
  { name: "wide", size: { width: 1000, height: 720 } },
  { name: "narrow", size: { width: 390, height: 844 } },
];

/** Visible text of the page plus the names and tips a screen reader or a hover shows. */
function shownTexts(page: Page): Promise<string> {
  return page.evaluate(() => {
    const labels = [...document.querySelectorAll("[aria-label], [title], [placeholder], [aria-description]")]
      .filter((element) => !element.closest("[hidden]"))
      .map((element) =>
        ["aria-label", "title", "placeholder", "aria-description"]
          .map((name) => element.getAttribute(name) ?? "")
          .join("\n"),
      );
    return `${document.body.innerText}\n${labels.join("\n")}`;
  });
}

/** Texts of open dialogs, menus, cards and tips that reach past their box's sides (clipped or spilling). */
function spilledTexts(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const boxes = document.querySelectorAll("dialog[open], .chart-menu, #hover-card, #tool-tip");
    return [...boxes].flatMap((box) => {
      const { left, right } = box.getBoundingClientRect();
      return [...box.querySelectorAll("button, label, p, span, strong, h2, h3, li, [role=tab]")]
        .filter((element) => {
          const rect = element.getBoundingClientRect();
          return rect.width > 0 && (rect.left < left - 1 || rect.right > right + 1);
        })
        .map((element) => (element as HTMLElement).innerText.slice(0, 40));
    });
  });
}

/** Header labels whose period breaks between its number and its unit ("High for 7" above "d"). */
function splitPeriods(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll(".summary-metric .eyebrow")].flatMap((label) => {
      const text = label.firstChild;
      const match = /\d\s+\S/.exec(text?.textContent ?? "");
      if (!text || !match) return [];
      const top = (at: number) => {
        const range = document.createRange();
        range.setStart(text, at);
        range.setEnd(text, at + 1);
        return range.getBoundingClientRect().top;
      };
      const lastDigit = match.index;
      const unit = match.index + match[0].length - 1;
      return top(lastDigit) === top(unit) ? [] : [label.textContent ?? ""];
    }),
  );
}

const FIXED = /Русский|Language \/ Язык/g;

async function assertEnglish(page: Page, where: string, viewport: string, alsoShown = ""): Promise<void> {
  await page.screenshot({ path: join(ARTIFACTS, `english-${where}-${viewport}.png`) });
  const russian = `${await shownTexts(page)}\n${alsoShown}`.replace(FIXED, "").match(/[А-Яа-яЁё][^\n]*/g);
  assert.equal(russian, null, `${where} (${viewport}): ${russian?.join(" | ")}`);
  assert.deepEqual(await spilledTexts(page), [], `${where} (${viewport}): texts past their box`);
}

async function closeDialog(page: Page): Promise<void> {
  await page.click("dialog[open] .modal-close");
  await page.waitForSelector("dialog[open]", { state: "detached" });
}

/** Closes whatever a stop left open: dialogs, menus, tips and the hover card. */
async function dismiss(page: Page): Promise<void> {
  await page.mouse.move(1, 1);
  await page.keyboard.press("Escape");
  for (let tries = 0; tries < 3 && (await page.isVisible("dialog[open]")); tries++) {
    if (await page.isVisible("dialog[open] .modal-close")) await page.click("dialog[open] .modal-close");
    else await page.keyboard.press("Escape");
  }
  await page.waitForSelector("dialog[open]", { state: "detached" });
}

async function openDialog(page: Page, selector: string): Promise<void> {
  await page.click(selector);
  await page.waitForSelector("dialog[open]");
}

async function openSettingsTab(page: Page, tab: string): Promise<void> {
  await openDialog(page, "#settings");
  await page.click(`#settings-tab-${tab}`);
  await page.waitForSelector(`#settings-tab-${tab}[aria-selected=true]`);
}

async function shownToast(page: Page): Promise<void> {
  await page.waitForSelector("#toast.show");
}

/** Every help tip of the screen: a tip shows while its control has the focus. */
async function helpTips(page: Page): Promise<string> {
  const tips = await page.evaluate(() => {
    const tips: string[] = [];
    for (const control of document.querySelectorAll<HTMLElement>(
      "button, input, select, textarea, [tabindex]",
    )) {
      control.focus();
      tips.push(document.getElementById("tool-tip")?.textContent ?? "");
    }
    (document.activeElement as HTMLElement | null)?.blur();
    return tips.filter(Boolean);
  });
  assert.ok(tips.length >= 10, `the chart's controls show their tips (${tips.length})`);
  return tips.join("\n");
}

interface Stop {
  name: string;
  /** Opens the stop; may return texts shown only for a moment (tips read one at a time). */
  open(page: Page): Promise<string | void>;
}

const CHART_STOPS: Stop[] = [
  { name: "day-dialog", open: (page) => openDialog(page, "#edit-day") },
  {
    name: "event-error",
    async open(page) {
      await openDialog(page, "#add-event");
      // A fall of 100 % takes the value below its minimum: the save is refused with the reason.
      await page.fill("#event-form [name=text]", "Lost my wallet");
      await page.fill("#event-form [name=delta]", "");
      await page.type("#event-form [name=delta]", "-100");
      await page.click('[data-unit="percent"]');
      await page.click(".entry-submit");
      await page.waitForFunction(() => document.querySelector("#event-form .form-error")?.textContent !== "");
    },
  },
  {
    name: "delete-event",
    async open(page) {
      await inShell(page, "shell.actions.openDeleteEvent(shell.state.journal.events[0].id);");
      await page.waitForSelector("#confirm-delete-event");
    },
  },
  {
    name: "hover-card",
    async open(page) {
      const last = await inShell<number>(page, "return shell.currentFrame().visual.length - 1;");
      const bar = await candlePoint(page, last, "close");
      const point = await candlePoint(page, last, (bar.bar.open + bar.bar.close) / 2);
      await page.mouse.move(point.x - 30, point.y);
      await page.mouse.move(point.x, point.y, { steps: 4 });
      await page.waitForSelector("#hover-card");
    },
  },
  {
    name: "day-details",
    async open(page) {
      await inShell(page, "shell.actions.openDayDetails(shell.state.selected);");
      await page.waitForSelector("dialog[open] #details-add-event");
    },
  },
  {
    name: "go-to-date",
    async open(page) {
      await openDialog(page, "#rail-date");
      await page.locator("#goto-date-form input[name=date]").evaluate((input: HTMLInputElement) => {
        input.type = "text";
        input.value = "2024-02-30";
      });
      await page.click("#goto-date-form [type=submit]");
      await page.waitForSelector("#goto-date-form .form-error:not(:empty)");
    },
  },
  {
    name: "style-menu",
    async open(page) {
      await page.click('[data-chart-style="candles"]');
      await page.waitForSelector("#chart-style-menu");
    },
  },
  {
    name: "trend-menu",
    async open(page) {
      await page.click("#rail-trend");
      await page.waitForSelector('#rail-trend[aria-expanded="true"]');
    },
  },
  { name: "help-tips", open: helpTips },
  { name: "updates-dialog", open: (page) => openDialog(page, "#updates") },
  ...["appearance", "general", "data", "application", "experimental"].map((tab) => ({
    name: `settings-${tab}`,
    open: (page: Page) => openSettingsTab(page, tab),
  })),
  {
    name: "sync-panel",
    async open(page) {
      // The sync panel closes the data tab.
      await openSettingsTab(page, "data");
      await page.locator("#sync-status:not(:empty)").scrollIntoViewIfNeeded();
    },
  },
];

const HOME_STOPS: Stop[] = [
  { name: "new-graph", open: (page) => openDialog(page, "#new-graph") },
  { name: "trash-dialog", open: (page) => openDialog(page, "#home-trash") },
  {
    name: "backups",
    async open(page) {
      await page.click("#home-backups");
      await shownToast(page);
    },
  },
  {
    name: "delete-graph",
    async open(page) {
      await page.click(".graph-card details summary");
      await openDialog(page, ".graph-card [data-action=delete]");
    },
  },
  {
    name: "import-confirmation",
    async open(page) {
      const file = join(scratch, "export.json");
      const [download] = await Promise.all([page.waitForEvent("download"), page.click("#home-export")]);
      await download.saveAs(file);
      await chooseImport(page, file);
      await page.waitForSelector("dialog[open] .import-target");
    },
  },
  {
    name: "import-error",
    async open(page) {
      const file = join(scratch, "not-journal.json");
      await writeFile(file, JSON.stringify({ hello: 1 }));
      await chooseImport(page, file);
      await page.waitForFunction(() => /Import/.test(document.getElementById("toast")?.textContent ?? ""));
    },
  },
];

async function chooseImport(page: Page, file: string): Promise<void> {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#home-import")]);
  await chooser.setFiles(file);
}

async function visit(page: Page, stops: Stop[], viewport: string): Promise<void> {
  for (const stop of stops) {
    const shown = await stop.open(page);
    await assertEnglish(page, stop.name, viewport, shown ?? "");
    await dismiss(page);
  }
}

async function walk(viewport: { name: string; size: { width: number; height: number } }): Promise<void> {
  const { page, context, errors } = await openShell(served, null, viewport.size);
  await page.addInitScript(() => localStorage.setItem("kivo-language", "en"));
  try {
    await gotoShell(page, served.url);
    await assertEnglish(page, "onboarding", viewport.name);

    await page.fill("#start-form [name=name]", "Walk");
    await page.fill("#start-form [name=initial]", "100");
    await page.check("#start-form [name=starterMode][value=visual]");
    await page.click(".start-submit");
    await page.waitForSelector("body[data-view=chart] .overview");
    // The coin dialog greets a new graph; it is a stop of its own.
    if (await page.isVisible("dialog[open]")) {
      await assertEnglish(page, "new-graph-dialog", viewport.name);
      await closeDialog(page);
    }
    await assertEnglish(page, "chart", viewport.name);

    await openDialog(page, "#add-event");
    await assertEnglish(page, "event-dialog", viewport.name);
    await page.fill("dialog[open] [name=text]", "Ran five kilometres");
    await page.fill("dialog[open] [name=delta]", "12");
    await page.click("dialog[open] button[type=submit]");
    await page.waitForSelector("dialog[open]", { state: "detached" });
    await assertEnglish(page, "chart-with-event", viewport.name);
    await visit(page, CHART_STOPS, viewport.name);

    await page.click('.main-nav [data-view="journal"]');
    await page.waitForSelector("body[data-view=journal]");
    await assertEnglish(page, "journal", viewport.name);

    await page.click("#home-button");
    await page.waitForSelector(".graph-cards");
    await assertEnglish(page, "home", viewport.name);
    await visit(page, HOME_STOPS, viewport.name);

    await page.click("#home-demo");
    await page.waitForSelector("#exit-demo");
    await assertEnglish(page, "demo", viewport.name);
    assert.deepEqual(await splitPeriods(page), [], "a period's number and unit share a line");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
}

for (const viewport of VIEWPORTS) {
  test(`in English every screen shows no Russian text (${viewport.name})`, async () => {
    await walk(viewport);
  });
}

test(
  "in English a refusal of the desktop library reads in English in the event dialog",
  { skip: bridgeMissing },
  async () => {
    const dataDir = await mkdtemp(join(tmpdir(), "kivo-english-host-"));
    const host = HostBridge.start(dataDir);
    const { page, context, errors } = await openShell(served, null, VIEWPORTS[0]!.size);
    try {
      // The page runs on the desktop bridge, whose commands reach the host's real command table.
      await onDesktopHost(page, host);
      await page.addInitScript(() => localStorage.setItem("kivo-language", "en"));
      await gotoShell(page, served.url);
      // The desktop program asks once how it should start.
      await page.click("#application-submit");
      await page.waitForSelector("dialog[open]", { state: "detached" });
      await page.fill("#start-form [name=name]", "Walk");
      await page.fill("#start-form [name=initial]", "100");
      await page.click(".start-submit");
      await page.waitForSelector("body[data-view=chart] .overview");
      if (await page.isVisible("dialog[open]")) await closeDialog(page);
      await openDialog(page, "#add-event");
      // Another writer saves first: the library refuses the dialog's save as made on old data.
      await page.evaluate(async () => {
        const { journal } = await window.desktop!.load();
        await window.desktop!.save(journal!, journal!.revision, false);
      });
      await page.fill("#event-form [name=text]", "Ran five kilometres");
      await page.click(".entry-submit");
      await page.waitForFunction(() => document.querySelector("#event-form .form-error")?.textContent !== "");
      assert.equal(
        await page.textContent("#event-form .form-error"),
        "Your data has changed. Restart the app before saving.",
      );
      await assertEnglish(page, "event-library-refusal", "wide");
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      await host.close();
      await rm(dataDir, { recursive: true, force: true });
    }
  },
);
