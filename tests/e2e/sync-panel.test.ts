// Interactive sync in Chromium on the browser bridge, two browser profiles against the real
// kivo-sync-server: fresh storage, the real panel buttons and the real choice dialogs.
import assert from "node:assert/strict";
import { after, afterEach, before, describe, test } from "node:test";
import type { Page } from "playwright-core";
import { createJournal, validateJournal } from "../../src/domain.js";
import { seriousViolations } from "../support/axe.js";
import { SyncServer, syncServerMissing } from "../support/sync-server.js";
import { ARTIFACTS, gotoShell, openShell, servePage, type Served } from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");

let served: Served;
let server: SyncServer;
type Account = { path: string; accountId: string };

/** Devices opened by the running test; each test closes its own and finds no page error on them. */
const opened: { page: Page; close(): Promise<void>; errors: string[] }[] = [];

/** A device: a fresh browser profile with one new graph, its sync client pointed at the server. */
async function device(name: string, viewport = { width: 1000, height: 720 }): Promise<Page> {
  const { page, context, errors } = await openShell(served, null, viewport);
  opened.push({ page, close: () => context.close(), errors });
  await gotoShell(page, served.url);
  const journal = validateJournal(createJournal(name, 100));
  await page.evaluate(
    async ({ journal, origin }) => {
      const shell = (await import("/app.js" as string)) as ShellModule;
      await shell.switchGraph(() => window.desktop!.createGraph(journal));
      shell.render();
      shell.createAppSyncClient(origin);
    },
    { journal, origin: server.origin },
  );
  return page;
}

/** The panel lives on the settings dialog's "Мои данные" tab. */
async function openPanel(page: Page): Promise<void> {
  await page.evaluate(async () =>
    ((await import("/app.js" as string)) as ShellModule).actions.openSettings!("data"),
  );
  await page.waitForSelector("dialog.appearance-modal [data-panel='data'] #sync-status:not(:empty)");
}

const closeModal = (page: Page) =>
  page.evaluate(async () => ((await import("/app.js" as string)) as ShellModule).closeModal());

/** Gives the panel a pairing file and waits for it to be accepted. */
async function pair(page: Page, account: Account): Promise<void> {
  await openPanel(page);
  await page.setInputFiles("#sync-credentials-file", account.path);
  await page.waitForFunction(() =>
    document.getElementById("sync-status")?.textContent?.startsWith("Файл принят"),
  );
  await closeModal(page);
}

async function pairedDevice(name: string, account: Account): Promise<Page> {
  const page = await device(name);
  await pair(page, account);
  return page;
}

/** Presses "Sync now" and answers the choice dialog, if one opens, with the button labelled `choose`. */
async function syncNow(page: Page, choose?: string): Promise<string> {
  await openPanel(page);
  await page.click("#sync-now");
  if (choose) {
    await page.getByRole("button", { name: choose }).click();
  }
  await page.waitForFunction(() => {
    const text = document.getElementById("toast")?.textContent ?? "";
    return (
      document.getElementById("toast")?.classList.contains("show") && text !== "" && !text.startsWith("Файл")
    );
  });
  const outcome = (await page.textContent("#toast")) ?? "";
  await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    shell.closeModal();
    document.getElementById("toast")!.classList.remove("show");
    document.getElementById("toast")!.textContent = "";
  });
  return outcome;
}

/** A new account whose cloud copy is the graph "Общий" at version 1, uploaded by the first device. */
async function uploadedCopy(): Promise<{ account: Account; first: Page }> {
  const account = await server.addAccount();
  const first = await pairedDevice("Общий", account);
  assert.equal(
    await syncNow(first, "Загрузить зашифрованную копию"),
    "«Общий» синхронизирован. Облачная версия 1.",
  );
  return { account, first };
}

/** Two devices on one cloud copy: the second has downloaded the first's "Общий". */
async function sharedCopy(): Promise<{ account: Account; first: Page; second: Page }> {
  const { account, first } = await uploadedCopy();
  const second = await pairedDevice("Второе устройство", account);
  assert.match(await syncNow(second, "Скачать «Общий» · 0 событий"), /^Загружена облачная версия «Общий»/);
  return { account, first, second };
}

const currentJournal = (page: Page) =>
  page.evaluate(async () => ((await import("/app.js" as string)) as ShellModule).state.journal);

async function rename(page: Page, name: string): Promise<void> {
  await page.evaluate(async (name) => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    await shell.commit((journal) => ({ ...journal, settings: { ...journal.settings, name } }));
  }, name);
}

before(async () => {
  served = await servePage();
});
after(async () => {
  await served?.close();
});
afterEach(async () => {
  for (const { close, errors } of opened.splice(0)) {
    await close();
    assert.deepEqual(errors, []);
  }
});

// Each test makes its own account and devices; none depends on what another left behind.
describe("interactive sync between two devices", { skip: syncServerMissing }, () => {
  before(async () => {
    server = await SyncServer.start([served.url.replace(/\/$/, "")]);
  });
  after(async () => {
    await server?.stop();
  });

  test("pairing: the panel starts unpaired, accepts the file and reports the server", async () => {
    const account = await server.addAccount();
    const first = await device("Общий");
    await openPanel(first);
    assert.equal(await first.isDisabled("#sync-now"), true);
    assert.match((await first.textContent("#sync-status")) ?? "", /^Сначала выбери/);
    assert.deepEqual(await seriousViolations(first), []);
    await first.setInputFiles("#sync-credentials-file", account.path);
    await first.waitForFunction(() =>
      document.getElementById("sync-status")?.textContent?.startsWith("Файл принят"),
    );
    assert.equal(
      await first.textContent("#sync-status"),
      "Файл принят. На сервере найдено графиков: 0. Нажми «Синхронизировать сейчас», когда будешь готов.",
    );
    assert.equal(await first.isEnabled("#sync-now"), true);
    // Pairing leaves the settings dialog open on its tab.
    assert.equal(await first.getAttribute("dialog.appearance-modal", "data-tab"), "data");
    await first.locator("#sync-status").scrollIntoViewIfNeeded();
    await first.screenshot({ path: `${ARTIFACTS}sync-panel.png` });
  });

  test("a pairing file that is not JSON is refused with the fixed message and stores nothing", async () => {
    const { writeFile } = await import("node:fs/promises");
    const account = await server.addAccount();
    const broken = `${server.folder}/broken.json`;
    await writeFile(broken, `{"encryptionKey": "${"ab".repeat(32)}" oops`);
    const page = await device("Второе устройство");
    await openPanel(page);
    await page.setInputFiles("#sync-credentials-file", broken);
    await page.waitForFunction(() =>
      document.getElementById("sync-status")?.textContent?.startsWith("Не удалось"),
    );
    assert.equal(
      await page.textContent("#sync-status"),
      "Не удалось подключить файл: Файл сопряжения не распознан или повреждён",
    );
    assert.equal(await page.isDisabled("#sync-now"), true);
    await page.setInputFiles("#sync-credentials-file", account.path);
    await page.waitForFunction(() =>
      document.getElementById("sync-status")?.textContent?.startsWith("Файл принят"),
    );
  });

  test("first upload asks; a second run without edits finds the same copy", async () => {
    const first = await pairedDevice("Общий", await server.addAccount());
    assert.equal(await syncNow(first, "Пока не загружать"), "Первая загрузка отменена.");
    assert.equal(
      await syncNow(first, "Загрузить зашифрованную копию"),
      "«Общий» синхронизирован. Облачная версия 1.",
    );
    assert.equal(await syncNow(first), "Этот график уже совпадает с облачной копией.");
  });

  test("the second device downloads the shared journal; its own graph stays in its list", async () => {
    const { account } = await uploadedCopy();
    const second = await pairedDevice("Второе устройство", account);
    const own = (await currentJournal(second))!;
    await openPanel(second);
    await second.click("#sync-now");
    await second.waitForSelector("text=Выбери график для сопряжения");
    assert.deepEqual(await seriousViolations(second), []);
    await second.screenshot({ path: `${ARTIFACTS}sync-choice.png` });
    await second.getByRole("button", { name: "Скачать «Общий» · 0 событий" }).click();
    await second.waitForFunction(() =>
      document.getElementById("toast")?.textContent?.startsWith("Загружена"),
    );
    assert.equal(
      await second.textContent("#toast"),
      "Загружена облачная версия «Общий». Прежний график остался в списке графиков.",
    );
    const shared = (await currentJournal(second))!;
    assert.equal(shared.settings.name, "Общий");
    assert.notEqual(shared.id, own.id);
    const ids = await second.evaluate(async () => (await window.desktop!.graphs()).map((graph) => graph.id));
    assert.ok(ids.includes(own.id));
    await second.evaluate(() => (document.getElementById("toast")!.textContent = ""));
    assert.equal(await syncNow(second), "Этот график уже синхронизирован.");
  });

  test("both edit: the first uploads, the second is asked and takes the cloud version", async () => {
    const { first, second } = await sharedCopy();
    await rename(first, "Общий · первый");
    await rename(second, "Общий · второй");
    assert.equal(await syncNow(first), "«Общий · первый» синхронизирован. Облачная версия 2.");
    await openPanel(second);
    await second.click("#sync-now");
    await second.waitForSelector("text=На устройствах разные версии");
    await second.screenshot({ path: `${ARTIFACTS}sync-conflict.png` });
    await second.getByRole("button", { name: "Восстановить версию из облака" }).click();
    await second.waitForFunction(() =>
      document.getElementById("toast")?.textContent?.startsWith("Загружена"),
    );
    assert.equal(
      await second.textContent("#toast"),
      "Загружена облачная версия «Общий · первый». Прежняя локальная версия осталась только в резервных копиях.",
    );
    assert.equal((await currentJournal(second))!.settings.name, "Общий · первый");
  });

  test("an edit made while the choice is open is never overwritten by the cloud copy", async () => {
    const { first, second } = await sharedCopy();
    await rename(first, "Общий · снова первый");
    assert.equal(await syncNow(first), "«Общий · снова первый» синхронизирован. Облачная версия 2.");
    await rename(second, "Общий · снова второй");
    await openPanel(second);
    await second.click("#sync-now");
    await second.waitForSelector("text=На устройствах разные версии");
    await rename(second, "Правка во время выбора");
    await second.getByRole("button", { name: "Восстановить версию из облака" }).click();
    await second.waitForFunction(() =>
      document.getElementById("toast")?.textContent?.startsWith("Не удалось"),
    );
    assert.equal(
      await second.textContent("#toast"),
      "Не удалось синхронизировать: График изменился во время синхронизации. Повтори синхронизацию, чтобы сохранить новые записи.",
    );
    assert.equal((await currentJournal(second))!.settings.name, "Правка во время выбора");
  });

  test("a graph this device already holds is never offered for download over it", async () => {
    // The second device opens a new graph; the shared one is now stored, not open, and is the only
    // graph in the cloud. The run must not offer to download it over the stored copy.
    const { second } = await sharedCopy();
    await second.evaluate(
      async (journal) => {
        const shell = (await import("/app.js" as string)) as ShellModule;
        await shell.switchGraph(() => window.desktop!.createGraph(journal));
        shell.render();
      },
      validateJournal(createJournal("Третий", 50)),
    );
    await openPanel(second);
    await second.click("#sync-now");
    // The settings dialog is a modal too: the question is the one that opens over it.
    const question = "dialog.modal:not(.appearance-modal) h2";
    await second.waitForSelector(question);
    assert.equal(await second.textContent(question), "Загрузить дневник в облако?");
    await second.getByRole("button", { name: "Пока не загружать" }).click();
  });

  test("a revoked pairing file is refused by the server", async () => {
    const { account, first } = await uploadedCopy();
    await server.revoke(account.accountId);
    await rename(first, "После отзыва");
    assert.equal(
      await syncNow(first),
      "Не удалось синхронизировать: Ключ сопряжения не принят. Импортируй актуальный файл сопряжения.",
    );
  });

  test("graph names from either side are shown as text, never as markup", async () => {
    const page = await device("<b>Жирный</b>");
    const own = await server.addAccount();
    await openPanel(page);
    await page.setInputFiles("#sync-credentials-file", own.path);
    await page.waitForFunction(() =>
      document.getElementById("sync-status")?.textContent?.startsWith("Файл принят"),
    );
    await page.click("#sync-now");
    await page.waitForSelector("dialog.modal .modal-description");
    assert.match((await page.textContent("dialog.modal .modal-description")) ?? "", /«<b>Жирный<\/b>»/);
    assert.equal(await page.locator("dialog.modal b").count(), 0);
    await page.getByRole("button", { name: "Загрузить зашифрованную копию" }).click();
    await page.waitForFunction(() =>
      document.getElementById("toast")?.textContent?.includes("синхронизирован"),
    );
    assert.equal(await page.textContent("#toast"), "«<b>Жирный</b>» синхронизирован. Облачная версия 1.");
    assert.equal(await page.locator("#toast b").count(), 0);
  });

  test("the panel at 390 px wide", async () => {
    const narrow = await device("Узкий", { width: 390, height: 720 });
    await openPanel(narrow);
    await narrow.locator("#sync-now").scrollIntoViewIfNeeded();
    await narrow.screenshot({ path: `${ARTIFACTS}sync-panel-narrow.png` });
    const overflow = await narrow.evaluate(() => {
      const dialog = document.querySelector("dialog.appearance-modal")!;
      return dialog.scrollWidth > dialog.clientWidth;
    });
    assert.equal(overflow, false);
  });
});

describe("a copy without a sync server", () => {
  const texts = [
    [
      "ru",
      "В этой копии Kivo. не настроен сервер синхронизации, поэтому синхронизация недоступна. Сервер ставится отдельно, на своём компьютере или хостинге; как его запустить и подключить к программе, написано в файле README, в разделе «Sync server».",
    ],
    [
      "en",
      "This copy of Kivo. has no sync server set up, so sync is not available. The server runs separately, on your own computer or hosting; the README file explains how to start one and connect the program to it, in its “Sync server” section.",
    ],
  ] as const;
  for (const [language, text] of texts) {
    test(`${language}: the panel says so and offers no button that cannot work`, async () => {
      const { page, context, errors } = await openShell(served, null, { width: 1000, height: 720 });
      try {
        await page.addInitScript((chosen) => localStorage.setItem("kivo-language", chosen), language);
        await gotoShell(page, served.url);
        await page.evaluate(
          async (journal) => {
            const shell = (await import("/app.js" as string)) as ShellModule;
            await shell.switchGraph(() => window.desktop!.createGraph(journal));
            shell.render();
            shell.actions.openSettings!("data");
          },
          validateJournal(createJournal("Без сервера", 100)),
        );
        const panel = page.locator("dialog.appearance-modal [data-panel='data'] .sync-panel");
        assert.equal(await panel.locator("#sync-status").textContent(), text);
        assert.equal(await panel.locator("button, input").count(), 0);
        await panel.scrollIntoViewIfNeeded();
        await page.screenshot({ path: `${ARTIFACTS}sync-panel-no-server-${language}.png` });
        assert.deepEqual(await seriousViolations(page), []);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }
});
