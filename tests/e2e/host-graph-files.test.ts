// The real kivo under xvfb-run, from a fresh data folder: the first-run dialog's choices reach
// preferences.json, the autostart entry and the desktop launcher, and a graph goes out and back in
// through the system's own GTK file dialogs, answered with key presses as a user would.
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, realpath, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import type { Journal } from "../../src/domain.js";
import {
  eventually,
  KIVO,
  KivoDriver,
  processEnded,
  programEnvironment,
  windowTestSkip,
} from "../support/kivo-driver.js";

const ROOT = fileURLToPath(new URL("../../../../", import.meta.url));
const TITLED_TOOL = join(ROOT, "build/host/tests/kivo-x11-titled");
const run = promisify(execFile);
const skip = windowTestSkip || (existsSync(TITLED_TOOL) ? false : "needs build/host/tests/kivo-x11-titled");

let scratch = "";
before(async () => {
  scratch = await mkdtemp(join(tmpdir(), "kivo-graph-files-"));
});
after(async () => {
  // The web view's helper processes may still be writing its storage as the program ends.
  await rm(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

let counter = 0;
/**
 * A home of its own: HOME with a Desktop folder, config and runtime folders. The data folder comes
 * from XDG_DATA_HOME, not TARVO_DATA_DIR: with TARVO_DATA_DIR set the host leaves the desktop alone.
 */
async function freshHome(): Promise<{ env: NodeJS.ProcessEnv; home: string; dataDir: string }> {
  const home = join(scratch, String(++counter));
  const dataDir = join(home, ".local/share/Tarvo");
  await mkdir(join(home, "Desktop"), { recursive: true });
  await mkdir(join(home, "run"), { recursive: true });
  const env: NodeJS.ProcessEnv = {
    ...programEnvironment(dataDir, join(home, "run")),
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
  };
  delete env.TARVO_DATA_DIR;
  return { env, home, dataDir };
}

/** Ends the driver and the program it started: the program outlives its driver otherwise. */
async function stopAll(driver: KivoDriver, pid: number): Promise<void> {
  driver.stop();
  if (!processEnded(pid)) process.kill(pid, "SIGTERM");
  await eventually(async () => processEnded(pid), Boolean);
}

/** Runs `body` in the page until it answers something other than null; fails when it never does. */
async function until(driver: KivoDriver, body: string): Promise<unknown> {
  const answer = await eventually(
    () => driver.script(`Promise.resolve((async () => { ${body} })()).then(done, () => done(null))`),
    (value) => value !== null,
  );
  assert.notEqual(answer, null, `the page never answered: ${body}`);
  return answer;
}

async function click(driver: KivoDriver, selector: string): Promise<void> {
  const found = await until(
    driver,
    `const element = document.querySelector(${JSON.stringify(selector)}); if (!element || element.disabled) return null; element.click(); return true;`,
  );
  assert.equal(found, true, `${selector} never became clickable`);
}

async function toast(driver: KivoDriver, pattern: RegExp): Promise<string> {
  const text = await until(
    driver,
    `const text = document.querySelector("#toast.show")?.textContent ?? ""; return new RegExp(${JSON.stringify(pattern.source)}).test(text) ? text : null;`,
  );
  return String(text);
}

describe("kivo first-run dialog", { skip, timeout: 120_000 }, () => {
  test("the choices reach preferences.json, the autostart entry and the desktop launcher, and the dialog does not return", async () => {
    const { env, home, dataDir } = await freshHome();
    let driver = await KivoDriver.start(env);
    const first = await driver.programPid();
    try {
      await until(driver, `return document.querySelector("#application-form") ? true : null;`);
      const labels = await driver.script(
        `done([...document.querySelectorAll("#application-form label.check-field")].filter((label) => !label.hidden).map((label) => label.textContent))`,
      );
      assert.deepEqual(
        labels,
        [
          "Запускать при входе в систему",
          "Создать ярлык на рабочем столе",
          "Проверять обновления автоматически",
        ],
        "the tray choice shows only with autostart",
      );
      await click(driver, "#application-form [name=autoStart]");
      await click(driver, "#application-form [name=tray]");
      await click(driver, "#application-form [name=shortcut]");
      await click(driver, "#application-form [name=autoUpdates]");
      await click(driver, "#application-submit");
      await until(driver, `return document.querySelector("#application-form") ? null : true;`);

      const executable = await realpath(KIVO);
      const stored = JSON.parse(await readFile(join(dataDir, "preferences.json"), "utf8")) as Record<
        string,
        unknown
      >;
      assert.deepEqual(
        { ...stored },
        { initialized: true, autoStart: true, tray: true, autoUpdates: true, shortcutTarget: executable },
      );
      const autostart = await readFile(join(home, ".config/autostart/life.kivo.desktop.desktop"), "utf8");
      assert.match(
        autostart,
        new RegExp(`^Exec=.*${executable.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&")}.* --background$`, "m"),
      );
      const launcher = await readFile(join(home, "Desktop/TARVO.desktop"), "utf8");
      assert.ok(
        launcher.includes(`Exec=${executable}`) || launcher.includes(`Exec="${executable}"`),
        launcher,
      );
    } finally {
      await stopAll(driver, first);
    }
    driver = await KivoDriver.start(env);
    const second = await driver.programPid();
    try {
      await until(driver, `return document.querySelector("#start-form") ? true : null;`);
      // The boot asks for the preferences before this script does, so its decision is made by now.
      const initialized = await driver.script(
        `window.desktop.preferences().then((p) => done(p.initialized))`,
      );
      assert.equal(initialized, true);
      assert.equal(await driver.script(`done(document.querySelector("#application-form") !== null)`), false);
    } finally {
      await stopAll(driver, second);
    }
  });
});

/** Answers the system dialog with this title: focus it, type the full path into its location, Enter. */
async function answerFileDialog(
  pid: number,
  title: string,
  path: string,
  locationKey: string,
): Promise<void> {
  await run(TITLED_TOOL, ["wait", String(pid), title, "20000"]);
  const { stdout } = await run("xdotool", ["search", "--sync", "--name", `^${title}$`]);
  const window = stdout.trim().split("\n")[0]!;
  await run("xdotool", ["windowfocus", "--sync", window]);
  if (locationKey) await run("xdotool", ["key", "--clearmodifiers", locationKey]);
  await run("xdotool", ["type", "--delay", "40", path]);
  await run("xdotool", ["key", "Return"]);
}

const content = (journal: Journal) => ({ ...journal, revision: 0, updatedAt: "" });

describe("kivo journal files through the GTK dialogs", { skip, timeout: 180_000 }, () => {
  test("a graph exported through the save dialog and imported back through the open dialog is the same journal", async () => {
    const { env, home, dataDir } = await freshHome();
    await mkdir(dataDir, { recursive: true });
    await writeFile(join(dataDir, "preferences.json"), JSON.stringify({ initialized: true }));
    const driver = await KivoDriver.start(env);
    const pid = await driver.programPid();
    try {
      await until(driver, `return document.querySelector("#start-form") ? true : null;`);
      await driver.script(
        `const form = document.querySelector("#start-form"); form.elements.name.value = "Файлы"; form.querySelector("[value=manual]").checked = true; done()`,
      );
      await click(driver, ".start-submit");
      await until(driver, `return document.querySelector(".overview") ? true : null;`);
      // A new graph greets with the coin dialog; the user puts it off.
      await until(
        driver,
        `return document.querySelector("dialog.coin-modal [data-coin-later]") ? true : null;`,
      );
      await click(driver, "dialog.coin-modal [data-coin-later]");
      const addEvent = (text: string) =>
        driver.script(
          `import("/app.js").then(async ({ commit }) => {
            await commit((journal) => ({ ...journal, events: [...journal.events, { id: ${JSON.stringify(text)}, date: "2026-03-04", time: "08:15", order: journal.events.length, text: ${JSON.stringify(text)}, delta: 7, unit: "points", createdAt: journal.createdAt, updatedAt: journal.createdAt, deletedAt: null }] }));
            done(); })`,
        );
      await addEvent("до экспорта");
      await click(driver, "#home-button");
      const exported = join(home, "Kivo-journal.json");
      await click(driver, "#home-export");
      await answerFileDialog(pid, "Экспорт дневника", exported, "ctrl+a");
      await toast(driver, /Дневник экспортирован/);
      const written = JSON.parse(await readFile(exported, "utf8")) as Journal;
      const before = JSON.parse(await readFile(join(dataDir, "journal.json"), "utf8")) as Journal;
      assert.deepEqual(written, before, "the file is the current journal");

      await addEvent("после экспорта");
      await click(driver, "#home-button");
      await click(driver, "#home-import");
      // A typed "/" opens the location field of the open dialog with the path's first character.
      await answerFileDialog(pid, "Импорт дневника", exported, "");
      await until(
        driver,
        `return document.querySelector("dialog.modal .import-target")?.textContent ?? null;`,
      );
      // The Enter that answered the system dialog may reach the confirmation first and confirm it.
      await driver.script(
        `const confirm = document.querySelector("#confirm-import"); if (confirm && !confirm.disabled) confirm.click(); done()`,
      );
      await toast(driver, /Дневник восстановлен/);
      const after = JSON.parse(await readFile(join(dataDir, "journal.json"), "utf8")) as Journal;
      assert.deepEqual(content(after), content(written), "the imported journal replaced the changed one");
      assert.deepEqual(
        after.events.map((event) => event.text),
        ["до экспорта"],
      );
    } finally {
      await stopAll(driver, pid);
    }
  });
});
