// Interactive sync in Chromium on the browser bridge, two browser profiles against the real
// kivo-sync-server: fresh storage, the real panel buttons and the real choice dialogs.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import type { Page } from "playwright-core";
import { createJournal, validateJournal } from "../../src/domain.js";
import { seriousViolations } from "../support/axe.js";
import { SyncServer, syncServerMissing } from "../support/sync-server.js";
import { ARTIFACTS, gotoShell, openShell, servePage, type Served } from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");

let served: Served;
let server: SyncServer;
let pairing: { path: string; accountId: string };

/** A device: a fresh browser profile with one new graph, its sync client pointed at the server. */
async function device(name: string, viewport = { width: 1000, height: 720 }): Promise<Page> {
  const { page, errors } = await openShell(served, null, viewport);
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
  page.on("close", () => assert.deepEqual(errors, []));
  return page;
}

/** The panel lives on the settings dialog's "Мои данные" tab. */
async function openPanel(page: Page): Promise<void> {
  await page.evaluate(async () =>
    ((await import("/app.js" as string)) as ShellModule).actions.openSettings!("data"),
  );
  await page.waitForSelector("dialog.appearance-modal [data-panel='data'] #sync-status:not(:empty)");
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

describe("interactive sync between two devices", { skip: syncServerMissing }, () => {
  let first: Page;
  let second: Page;

  before(async () => {
    server = await SyncServer.start([served.url.replace(/\/$/, "")]);
    pairing = await server.addAccount();
    first = await device("Общий");
    second = await device("Второе устройство");
  });
  after(async () => {
    await server?.stop();
  });

  test("pairing: the panel starts unpaired, accepts the file and reports the server", async () => {
    await openPanel(first);
    assert.equal(await first.isDisabled("#sync-now"), true);
    assert.match((await first.textContent("#sync-status")) ?? "", /^Сначала выбери/);
    assert.deepEqual(await seriousViolations(first), []);
    await first.setInputFiles("#sync-credentials-file", pairing.path);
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
    await first.evaluate(async () => ((await import("/app.js" as string)) as ShellModule).closeModal());
  });

  test("a pairing file that is not JSON is refused with the fixed message and stores nothing", async () => {
    const { writeFile } = await import("node:fs/promises");
    const broken = `${server.folder}/broken.json`;
    await writeFile(broken, `{"encryptionKey": "${"ab".repeat(32)}" oops`);
    await openPanel(second);
    await second.setInputFiles("#sync-credentials-file", broken);
    await second.waitForFunction(() =>
      document.getElementById("sync-status")?.textContent?.startsWith("Не удалось"),
    );
    assert.equal(
      await second.textContent("#sync-status"),
      "Не удалось подключить файл: Файл сопряжения не распознан или повреждён",
    );
    assert.equal(await second.isDisabled("#sync-now"), true);
    await second.setInputFiles("#sync-credentials-file", pairing.path);
    await second.waitForFunction(() =>
      document.getElementById("sync-status")?.textContent?.startsWith("Файл принят"),
    );
    await second.evaluate(async () => ((await import("/app.js" as string)) as ShellModule).closeModal());
  });

  test("first upload asks; a second run without edits finds the same copy", async () => {
    assert.equal(await syncNow(first, "Пока не загружать"), "Первая загрузка отменена.");
    assert.equal(
      await syncNow(first, "Загрузить зашифрованную копию"),
      "«Общий» синхронизирован. Облачная версия 1.",
    );
    assert.equal(await syncNow(first), "Этот график уже совпадает с облачной копией.");
  });

  test("the second device downloads the shared journal; its own graph stays in its list", async () => {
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
    await rename(first, "Общий · снова первый");
    assert.equal(await syncNow(first), "«Общий · снова первый» синхронизирован. Облачная версия 3.");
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
    await second.waitForSelector("dialog.modal h2");
    assert.equal(await second.textContent("dialog.modal h2"), "Загрузить дневник в облако?");
    await second.getByRole("button", { name: "Пока не загружать" }).click();
  });

  test("a revoked pairing file is refused by the server", async () => {
    await server.revoke(pairing.accountId);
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
    await page.close();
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
    await narrow.close();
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
