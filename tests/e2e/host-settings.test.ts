// The settings dialog's application tab in the real program: what the user ticks reaches
// preferences.json and the autostart entry through the host, and comes back when reopened.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, realpath, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { createJournal, validateJournal } from "../../src/domain.js";
import { eventually, KIVO, KivoDriver, programEnvironment, windowTestSkip } from "../support/kivo-driver.js";

let scratch = "";
before(async () => {
  scratch = await mkdtemp(join(tmpdir(), "kivo-settings-"));
});
after(async () => {
  await rm(scratch, { recursive: true, force: true });
});

/** Runs `expression` in the page until it gives `expected`; gives what it gave last. */
async function pageValue(driver: KivoDriver, expression: string, expected: unknown): Promise<unknown> {
  return eventually(
    () => driver.script(`try { done(${expression}); } catch (error) { done(String(error)); }`),
    (value) => JSON.stringify(value) === JSON.stringify(expected),
  );
}

async function storedPreferences(dataDir: string): Promise<Record<string, unknown>> {
  return JSON.parse(await readFile(join(dataDir, "preferences.json"), "utf8")) as Record<string, unknown>;
}

const SAVED_STATUS = "Настройки запуска сохранены на этом устройстве.";
const status = 'document.querySelector(".settings-status")?.textContent';
const ticked = (name: string) => `document.querySelector('#application-form [name="${name}"]').checked`;

async function openApplicationTab(driver: KivoDriver): Promise<void> {
  await driver.click("#settings");
  await driver.click('[role="tab"][data-tab="application"]');
  assert.equal(await pageValue(driver, status, SAVED_STATUS), SAVED_STATUS);
}

async function saveApplicationTab(driver: KivoDriver): Promise<void> {
  await driver.script('document.getElementById("toast").textContent = ""; done()');
  await driver.click("#application-save");
  const toast = 'document.getElementById("toast").textContent';
  assert.equal(
    await pageValue(driver, toast, "Настройки приложения сохранены"),
    "Настройки приложения сохранены",
  );
}

describe("settings dialog in the program", { skip: windowTestSkip, timeout: 120_000 }, () => {
  test("autostart and tray ticked in the dialog reach preferences.json and the autostart entry, and unticking removes it", async () => {
    // The data folder comes from XDG_DATA_HOME: with TARVO_DATA_DIR set the host leaves the
    // autostart entry alone.
    const dataDir = join(scratch, "share/Tarvo");
    await mkdir(dataDir, { recursive: true });
    // The first-run questions are answered already; this test starts at the settings button.
    await writeFile(join(dataDir, "preferences.json"), JSON.stringify({ initialized: true }));
    const env: NodeJS.ProcessEnv = {
      ...programEnvironment(dataDir, scratch),
      HOME: join(scratch, "home"),
      XDG_DATA_HOME: join(scratch, "share"),
    };
    delete env.TARVO_DATA_DIR;
    const entry = join(scratch, "config/autostart/life.kivo.desktop.desktop");
    const driver = await KivoDriver.start(env);
    try {
      assert.equal(await pageValue(driver, "typeof window.desktop", "object"), "object");
      await driver.script(
        "window.desktop.createGraph(arguments[0]).then(() => { location.reload(); done(); })",
        [validateJournal(createJournal("Настройки", 100))],
      );
      assert.equal(await pageValue(driver, 'document.querySelector(".overview") !== null', true), true);

      await openApplicationTab(driver);
      assert.equal(
        await driver.script('done(document.querySelector("[data-autostart-label]").textContent)'),
        "Запускать при входе в систему",
      );
      assert.equal(await driver.script('done(document.querySelector("[data-tray-row]").hidden)'), true);
      const updates = (await driver.script(`done(${ticked("autoUpdates")})`)) as boolean;
      await driver.click('#application-form [name="autoStart"]');
      await driver.click('#application-form [name="tray"]');
      await saveApplicationTab(driver);
      assert.deepEqual(await storedPreferences(dataDir), {
        initialized: true,
        autoStart: true,
        tray: true,
        autoUpdates: updates,
      });
      assert.ok(existsSync(entry), "no autostart entry");
      assert.ok((await readFile(entry, "utf8")).includes(`\nExec="${await realpath(KIVO)}" --background\n`));

      // Reopened, the dialog shows what the host keeps.
      await driver.click("dialog.appearance-modal .modal-close");
      await openApplicationTab(driver);
      assert.deepEqual(await driver.script(`done([${ticked("autoStart")}, ${ticked("tray")}])`), [
        true,
        true,
      ]);
      await driver.click('#application-form [name="autoStart"]');
      assert.equal(await driver.script(`done(${ticked("tray")})`), false);
      await driver.click('#application-form [name="autoUpdates"]');
      await saveApplicationTab(driver);
      assert.deepEqual(await storedPreferences(dataDir), {
        initialized: true,
        autoStart: false,
        tray: false,
        autoUpdates: !updates,
      });
      assert.equal(existsSync(entry), false, "the autostart entry stayed");
    } finally {
      driver.stop();
    }
  });
});
