// The updates dialog in Chromium over a scripted update service: what it shows for each state,
// the download percentage followed by polling, the install waiting for saves, the end of polling
// when it closes, outside texts shown as text, English, accessibility and screenshots.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import type { Page } from "playwright-core";
import { createJournal, validateJournal } from "../../src/domain.js";
import { seriousViolations } from "../support/axe.js";
import { ARTIFACTS, gotoShell, openShell, servePage, type Served } from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");

interface Scripted {
  calls: string[];
  status: { state: string; version: string; history: unknown[]; message: string; targetVersion?: string };
  finishDownload(): void;
}

// The history a release build carries: each "## VERSION" section of the changelog with its note.
const CHANGELOG_HISTORY = readFileSync(new URL("../../../../CHANGELOG.md", import.meta.url), "utf8")
  .split(/^## /m)
  .slice(1)
  .map((section) => {
    const [heading = "", ...body] = section.split("\n");
    // A heading is "VERSION (DATE)".
    return { version: heading.trim().split(" ")[0]!, notes: body.join(" ").replace(/\s+/g, " ").trim() };
  });

const CHANGELOG_VERSIONS = [
  ...readFileSync(new URL("../../../../CHANGELOG.md", import.meta.url), "utf8").matchAll(/^## (\S+)/gm),
].map((match) => match[1]);

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

/** A page whose `desktop` update operations follow a script the test moves on. */
async function updatesPage(
  options: { language?: "en"; width?: number; height?: number } = {},
): Promise<Page> {
  const { page } = await openShell(
    served,
    {
      journal: validateJournal(createJournal("Обновления", 100)),
      storage: options.language ? { "kivo-language": options.language } : {},
    },
    { width: options.width ?? 1000, height: options.height ?? 720 },
  );
  await page.clock.install();
  await page.addInitScript((history) => {
    const desktop = (window as unknown as { desktop: Record<string, unknown> }).desktop;
    const scripted: Scripted = {
      calls: [],
      status: { state: "idle", version: "2.0.2", history, message: "Нажми «Проверить обновления»." },
      finishDownload: () => undefined,
    };
    const answer = (name: string) => {
      scripted.calls.push(name);
      return Promise.resolve(structuredClone(scripted.status));
    };
    desktop.updateState = () => answer("updateState");
    desktop.checkUpdate = () => {
      scripted.status = {
        ...scripted.status,
        state: "available",
        message: "Доступна версия 2.1.0.",
        targetVersion: "2.1.0",
      };
      return answer("checkUpdate");
    };
    desktop.downloadUpdate = () => {
      scripted.calls.push("downloadUpdate");
      scripted.status = { ...scripted.status, state: "downloading", message: "Загружаю обновление…" };
      return new Promise((resolve) => {
        scripted.finishDownload = () => {
          scripted.status = {
            ...scripted.status,
            state: "downloaded",
            message: "Версия 2.1.0 загружена и проверена.",
          };
          resolve(structuredClone(scripted.status));
        };
      });
    };
    desktop.installUpdate = () => answer("installUpdate");
    Object.defineProperty(window, "scripted", { value: scripted });
  }, CHANGELOG_HISTORY);
  await gotoShell(page, served.url);
  return page;
}

const scripted = (page: Page) =>
  page.evaluate(() => (window as unknown as { scripted: Scripted }).scripted.calls.slice());
const setStatus = (page: Page, change: Partial<Scripted["status"]>) =>
  page.evaluate((next) => {
    const script = (window as unknown as { scripted: Scripted }).scripted;
    script.status = { ...script.status, ...next };
  }, change);
const text = (page: Page, selector: string) => page.locator(selector).innerText();

async function openDialog(page: Page): Promise<void> {
  await page.click("#updates");
  await page.waitForSelector("dialog.modal[open] #update-status");
  await page.waitForFunction(
    () => document.querySelector("#update-status")?.textContent !== "Проверяю состояние…",
  );
}

test("opens from the header with the version, the status, the history and the focus on the check", async () => {
  const page = await updatesPage();
  await openDialog(page);
  assert.equal(await text(page, "[data-current-version]"), "KIVO. 2.0.2"); // upper case by style
  assert.equal(await page.locator("[data-current-version]").textContent(), "Kivo. 2.0.2");
  assert.equal(await text(page, "#update-status"), "Нажми «Проверить обновления».");
  assert.equal(await page.evaluate(() => document.activeElement?.id), "check-update");
  assert.equal(await page.locator("#get-update").isVisible(), false);
  const versions = await page.locator("#release-history .release-row strong").allTextContents();
  assert.deepEqual(versions, CHANGELOG_VERSIONS);
  assert.equal(
    await page.locator("#release-history .release-row p").first().textContent(),
    "Закрытие окна дожидается последнего сохранения; длинные графики считаются быстрее.",
  );
  assert.deepEqual(await seriousViolations(page), []);
  await page.screenshot({ path: `${ARTIFACTS}updates-dialog.png` });
  await page.close();
});

test("check, download followed every 700 ms with the check disabled, then restart and update", async () => {
  const page = await updatesPage();
  await openDialog(page);
  await page.click("#check-update");
  await page.waitForFunction(() => !(document.querySelector("#get-update") as HTMLButtonElement).hidden);
  assert.equal(await text(page, "#get-update"), "Загрузить обновление");
  assert.ok(
    (await page.evaluate(() => document.getElementById("updates")?.classList.contains("update-ready"))) ===
      true,
  );

  await page.click("#get-update");
  for (const percent of [25, 50]) {
    await setStatus(page, { message: `Загружено ${percent}%.` });
    await page.clock.runFor(700);
    await page.waitForFunction(
      (p) => document.querySelector("#update-status")?.textContent === `Загружено ${p}%.`,
      percent,
    );
    assert.equal(await page.locator("#check-update").isDisabled(), true);
    assert.equal(await page.locator("#get-update").isDisabled(), true);
  }
  await page.evaluate(() => (window as unknown as { scripted: Scripted }).scripted.finishDownload());
  await page.waitForFunction(
    () => document.querySelector("#get-update")?.textContent === "Перезапустить и обновить",
  );
  assert.equal(await page.locator("#get-update").isDisabled(), false);
  assert.equal(await page.locator("#check-update").isDisabled(), false);
  await page.screenshot({ path: `${ARTIFACTS}updates-dialog-downloaded.png` });
  await page.close();
});

test("restart and update waits for the pending save before it installs", async () => {
  const page = await updatesPage();
  await setStatus(page, { state: "downloaded", message: "Версия 2.1.0 загружена и проверена." });
  await openDialog(page);
  await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    (window as unknown as { standIn: { holdSaves(): void } }).standIn.holdSaves();
    const journal = shell.state.journal!;
    void shell.commit({ ...journal, settings: { ...journal.settings, name: "Перед обновлением" } });
  });
  await page.click("#get-update");
  await page.clock.runFor(1400);
  assert.equal((await scripted(page)).includes("installUpdate"), false, "installed before the save ended");
  assert.equal(await page.locator("#get-update").isDisabled(), true);
  await page.evaluate(() =>
    (window as unknown as { standIn: { releaseSaves(): void } }).standIn.releaseSaves(),
  );
  await page.waitForFunction(() =>
    (window as unknown as { scripted: Scripted }).scripted.calls.includes("installUpdate"),
  );
  const calls = await page.evaluate(
    () => (window as unknown as { standIn: { calls: string[] } }).standIn.calls,
  );
  assert.ok(calls.includes("save"));
  assert.equal(await page.locator("#get-update").isDisabled(), true);
  await page.close();
});

test("closing the dialog stops the polling and a late answer changes nothing", async () => {
  const page = await updatesPage();
  await openDialog(page);
  await page.clock.runFor(1400);
  await page.keyboard.press("Escape");
  await page.waitForSelector("dialog.modal", { state: "detached" });
  const polls = (await scripted(page)).filter((call) => call === "updateState").length;
  await setStatus(page, { state: "available" });
  await page.clock.runFor(2800);
  assert.equal((await scripted(page)).filter((call) => call === "updateState").length, polls);
  assert.equal(
    await page.evaluate(() => document.getElementById("updates")?.classList.contains("update-ready")),
    false,
  );
  await page.close();
});

test("the history follows the status record, and an empty one says so in either language", async () => {
  const cases = [
    [
      undefined,
      [{ version: "9.1.0", notes: "Заметка из записи состояния" }],
      ["9.1.0 Заметка из записи состояния"],
    ],
    [undefined, [], ["История версий пока недоступна."]],
    ["en", [], ["Version history is not available yet."]],
  ] as const;
  for (const [language, history, rows] of cases) {
    const page = await updatesPage(language ? { language } : {});
    await setStatus(page, { history: [...history] });
    await openDialog(page);
    const shown = await page.locator("#release-history > *").allInnerTexts();
    assert.deepEqual(
      shown.map((row) => row.replace(/\s+/g, " ").trim()),
      rows,
      `${language ?? "ru"} ${history.length}`,
    );
    await page.close();
  }
});

test("unavailable: the check button is disabled and the status line says why", async () => {
  const page = await updatesPage();
  const message = "Обновления в этой копии Kivo. не настроены.";
  await setStatus(page, { state: "unavailable", message });
  await openDialog(page);
  assert.equal(await text(page, "#update-status"), message);
  assert.equal(await page.isDisabled("#check-update"), true);
  assert.equal(await page.locator("#get-update").isVisible(), false);
  await page.close();
});

test("versions and messages from outside are shown as text, never as markup", async () => {
  const page = await updatesPage();
  const hostile = `Доступна версия <img src=x onerror="window.__injected=1">.`;
  await setStatus(page, { state: "available", version: "<b>2.0.2</b>", message: hostile });
  await openDialog(page);
  assert.equal(await page.locator("#update-status").textContent(), hostile);
  assert.equal(await page.locator("[data-current-version]").textContent(), "Kivo. <b>2.0.2</b>");
  assert.equal(await page.locator("dialog.modal img, dialog.modal [data-current-version] b").count(), 0);
  await page.close();
});

test("the settings link closes the dialog and opens the application tab", async () => {
  const page = await updatesPage();
  await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    shell.actions.openSettings = (tab?: string) => document.body.setAttribute("data-settings-tab", tab ?? "");
  });
  await openDialog(page);
  await page.click("#application-settings");
  await page.waitForSelector("dialog.modal", { state: "detached" });
  assert.equal(await page.getAttribute("body", "data-settings-tab"), "application");
  await page.close();
});

test("in English the dialog and the release notes are English; at 390 px nothing is cut off", async () => {
  const page = await updatesPage({ language: "en", width: 390, height: 720 });
  await openDialog(page);
  assert.equal(await page.locator("dialog.modal h2").textContent(), "Updates");
  assert.equal(await page.locator("#check-update").textContent(), "Check for updates");
  assert.equal(await page.locator("#application-settings").textContent(), "Startup and tray settings");
  assert.equal(
    await page.locator("#release-history .release-row p").first().textContent(),
    "Closing the window waits for the last save; long charts are calculated faster.",
  );
  const overflow = await page.evaluate(() => {
    const dialog = document.querySelector("dialog.modal")!;
    return [...dialog.querySelectorAll("button, p, h2, h3, strong")].filter(
      (element) =>
        element.scrollWidth > element.clientWidth + 1 && getComputedStyle(element).overflow !== "visible",
    ).length;
  });
  assert.equal(overflow, 0);
  assert.deepEqual(await seriousViolations(page), []);
  await page.screenshot({ path: `${ARTIFACTS}updates-dialog-narrow-en.png` });
  await page.close();
});
