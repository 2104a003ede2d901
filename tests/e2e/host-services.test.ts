// The host services in the real kivo program under xvfb-run: the system file dialogs opened from
// the page and cancelled, the tray icon on a StatusNotifier watcher of the test's own (on a private
// session bus), start-up visibility, the autostart refresh and a damaged preferences file.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, realpath, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import {
  endsWithin,
  eventually,
  KIVO,
  KivoDriver,
  launch,
  stop,
  WINDOW_TOOL,
  type Launched,
} from "../support/kivo-driver.js";

const ROOT = fileURLToPath(new URL("../../../../", import.meta.url));
const TITLED_TOOL = join(ROOT, "build/host/tests/kivo-x11-titled");
const WATCHER = join(ROOT, "build/host/tests/kivo-sni-watcher");
const skip =
  [KIVO, WINDOW_TOOL, TITLED_TOOL, WATCHER].every(existsSync) && process.env.DISPLAY
    ? false
    : "needs build/host and a display (xvfb-run)";
const run = promisify(execFile);
const NO_BUS = "unix:path=/nonexistent/kivo-test-bus";

let scratch = "";
before(async () => {
  scratch = await mkdtemp(join(tmpdir(), "kivo-services-"));
});
after(async () => {
  await rm(scratch, { recursive: true, force: true });
});

interface Home {
  env: NodeJS.ProcessEnv;
  home: string;
  dataDir: string;
}

let counter = 0;
// A home of its own for each test: HOME, XDG folders, runtime folder and session bus.
async function temporaryHome(options: { dataDirFromEnvironment: boolean; bus?: string }): Promise<Home> {
  const home = join(scratch, String(++counter));
  const runtime = join(home, "run");
  await mkdir(runtime, { recursive: true });
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_RUNTIME_DIR: runtime,
    DBUS_SESSION_BUS_ADDRESS: options.bus ?? NO_BUS,
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    WEBKIT_DISABLE_DMABUF_RENDERER: "1",
  };
  delete env.TARVO_DATA_DIR;
  const dataDir = options.dataDirFromEnvironment ? join(home, "data") : join(home, ".local/share/Tarvo");
  if (options.dataDirFromEnvironment) env.TARVO_DATA_DIR = dataDir;
  await mkdir(dataDir, { recursive: true });
  return { env, home, dataDir };
}

// `promise`, or a failure with the program's error stream when it ends first.
function whileRunning<T>(launched: Launched, promise: Promise<T>): Promise<T> {
  const ended = launched.ended.then(({ code, stderr }) => {
    throw new Error(`kivo ended with ${code}: ${stderr}`);
  });
  return Promise.race([promise, ended]);
}

// The first stdout line of `child` that matches, or an error when it ends first.
function lineOf(child: ChildProcess, pattern: RegExp): Promise<RegExpMatchArray> {
  return new Promise((resolve, reject) => {
    let seen = "";
    child.stdout?.on("data", (chunk: Buffer) => {
      seen += chunk.toString();
      for (const line of seen.split("\n")) {
        const match = line.match(pattern);
        if (match) return resolve(match);
      }
    });
    child.on("exit", () => reject(new Error(`ended without ${pattern}: ${seen}`)));
  });
}

/** Calls methods of one bus name's objects over the session bus of `env`; gives what gdbus prints. */
function busCaller(destination: string, env: NodeJS.ProcessEnv) {
  return async (path: string, method: string, ...args: string[]): Promise<string> =>
    (
      await run(
        "gdbus",
        [
          "call",
          "--session",
          "--dest",
          destination,
          "--object-path",
          path,
          "--method",
          method,
          "--",
          ...args,
        ],
        { env },
      )
    ).stdout;
}

/** The StatusNotifier item's properties and its menu's layout, as gdbus prints them. */
async function trayItem(gdbus: ReturnType<typeof busCaller>, item: string) {
  const properties = await gdbus(
    item,
    "org.freedesktop.DBus.Properties.GetAll",
    "org.kde.StatusNotifierItem",
  );
  const menu = properties.match(/'Menu': <objectpath '([^']+)'>/)?.[1];
  const layout = await gdbus(menu!, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]");
  return { properties, menu: menu!, layout };
}

async function succeeds(binary: string, args: string[]): Promise<boolean> {
  try {
    await run(binary, args);
    return true;
  } catch {
    return false;
  }
}

async function windowState(pid: number): Promise<string> {
  const { stdout } = await run(WINDOW_TOOL, ["state", String(pid)]);
  return stdout.trim();
}

describe("kivo file dialogs", { skip, timeout: 60_000 }, () => {
  test("export and import open the system dialog beside a window that keeps answering; a cancel answers false and null", async () => {
    const { env } = await temporaryHome({ dataDirFromEnvironment: true });
    const driver = await KivoDriver.start(env);
    try {
      // A page of the interface's origin without the interface's code, so only the test talks.
      await driver.open("kivo://app/empty.html");
      const pid = String(await driver.programPid());
      const cases = [
        { title: "Экспорт дневника", call: `invoke("export_journal", { data: "[1]" })`, cancelled: false },
        { title: "Импорт дневника", call: `invoke("import_journal")`, cancelled: null },
      ];
      for (const { title, call, cancelled } of cases) {
        await driver.script(
          `window.pending = window.__kivoHost.${call}.then((value) => ({ value }), (error) => ({ error })); done()`,
        );
        assert.ok(await succeeds(TITLED_TOOL, ["wait", pid, title, "20000"]), `${title} never opened`);
        const meanwhile = await driver.script(
          `window.__kivoHost.invoke("profile_io", { op: "mkdir", file: "backups" }).then(done, done)`,
        );
        assert.equal(meanwhile, null, "the page is answered while the dialog is open");
        assert.ok(await succeeds(TITLED_TOOL, ["close", pid, title]));
        assert.deepEqual(await driver.script("window.pending.then(done)"), { value: cancelled });
      }
    } finally {
      driver.stop();
    }
  });
});

describe("kivo tray and start-up", { skip, timeout: 180_000 }, () => {
  let bus: ChildProcess | undefined;
  let address = "";
  before(async () => {
    bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    address = (await lineOf(bus, /^(unix:.+)$/))[1] as string;
  });
  after(() => bus?.kill());

  interface InTray {
    kivo: Launched;
    properties: string;
    /** Selects the menu item with this label; the program may end before it answers. */
    select: (label: string) => Promise<void>;
    activate: () => Promise<string>;
    stop: () => Promise<void>;
  }

  // kivo started with --background, autostart and tray, its icon registered with a watcher of the
  // test's own; menu items and activation go through gdbus as a desktop's tray would send them.
  async function startInTray(env: NodeJS.ProcessEnv, dataDir: string): Promise<InTray> {
    await writeFile(join(dataDir, "preferences.json"), JSON.stringify({ autoStart: true, tray: true }));
    const watcher = spawn(WATCHER, [], { env, stdio: ["ignore", "pipe", "ignore"] });
    const ready = lineOf(watcher, /^ready$/);
    const registered = lineOf(watcher, /^registered (\S+) (\S+)$/);
    await ready;
    const kivo = launch(KIVO, ["--background"], env);
    const stopAll = async () => {
      watcher.kill();
      await stop(kivo);
    };
    try {
      const [, sender, item] = (await whileRunning(kivo, registered)) as string[];
      const gdbus = busCaller(sender!, env);
      const { properties, menu, layout } = await trayItem(gdbus, item!);
      const items = [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].map(([, id, label]) => ({
        id,
        label,
      }));
      assert.deepEqual(
        items.map(({ label }) => label),
        ["Открыть Kivo.", "Выйти"],
      );
      const select = async (label: string) => {
        const id = items.find((entry) => entry.label === label)!.id!;
        await gdbus(menu, "com.canonical.dbusmenu.Event", id, "clicked", "<0>", "0").catch(() => undefined);
      };
      const activate = () => gdbus(item!, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0");
      return { kivo, properties, select, activate, stop: stopAll };
    } catch (error) {
      await stopAll();
      throw error;
    }
  }

  for (const opener of ["the menu item", "a secondary activation of the icon"]) {
    test(`--background with autostart and tray lives in the tray; ${opener} opens the window and the menu quits`, async () => {
      const { env, dataDir } = await temporaryHome({ dataDirFromEnvironment: true, bus: address });
      const tray = await startInTray(env, dataDir);
      try {
        assert.match(tray.properties, /'Title': <'Kivo\. — личная траектория'>/);
        const icon = tray.properties.match(/'IconThemePath': <'([^']+)'>/)?.[1];
        const iconName = tray.properties.match(/'IconName': <'([^']+)'>/)?.[1];
        assert.deepEqual(
          await readFile(join(icon!, `${iconName}.png`)),
          await readFile(join(ROOT, "assets/icon.png")),
        );
        const pid = String(tray.kivo.child.pid);
        assert.notEqual(await windowState(Number(pid)), "viewable");
        if (opener === "the menu item") await tray.select("Открыть Kivo.");
        else await tray.activate();
        assert.ok(await succeeds(WINDOW_TOOL, ["wait", pid, "20000"]), "the window never showed");
        await tray.select("Выйти");
        assert.equal((await tray.kivo.ended).code, 0);
      } finally {
        await tray.stop();
      }
    });
  }

  // The page in English tells the host so; the tray and the export dialog then speak English.
  test("in English the tray's tooltip and menu and the export dialog are English", async () => {
    const { env } = await temporaryHome({ dataDirFromEnvironment: true, bus: address });
    const watcher = spawn(WATCHER, [], { env, stdio: ["ignore", "pipe", "ignore"] });
    const registered = lineOf(watcher, /^registered (\S+) (\S+)$/);
    await lineOf(watcher, /^ready$/);
    const driver = await KivoDriver.start(env);
    try {
      const [, sender, item] = (await registered) as string[];
      const gdbus = busCaller(sender!, env);
      const tray = async () => {
        const { properties, layout } = await trayItem(gdbus, item!);
        const title = properties.match(/'Title': <'([^']*)'>/)?.[1];
        return [title, ...[...layout.matchAll(/'label': <'([^']*)'>/g)].map(([, label]) => label)].join(
          " | ",
        );
      };
      await driver.open("kivo://app/");
      // The language changes once the page has started, as a user changes it in the settings.
      await eventually(
        () => driver.script("done(typeof window.desktop)"),
        (kind) => kind === "object",
      );
      await driver.script(
        `localStorage.setItem("kivo-language", "en"); setTimeout(() => location.reload(), 0); done()`,
      );
      // The reloaded page names its language to the host once its desktop object is in place.
      await eventually(
        () => driver.script('done(document.documentElement.lang + " " + typeof window.desktop)'),
        (shown) => shown === "en object",
      );
      const english = "Kivo. — your personal journey | Open Kivo. | Quit";
      assert.equal(await eventually(tray, (shown) => shown === english), english);
      const pid = String(await driver.programPid());
      await driver.script(`window.__kivoHost.invoke("export_journal", { data: "[1]" }); done()`);
      assert.ok(
        await succeeds(TITLED_TOOL, ["wait", pid, "Export journal", "20000"]),
        "no English export dialog",
      );
      assert.ok(await succeeds(TITLED_TOOL, ["close", pid, "Export journal"]));
    } finally {
      driver.stop();
      watcher.kill();
    }
  });

  test("Выйти while the window was never shown runs the close protocol and ends the program with 0", async () => {
    const { env, dataDir } = await temporaryHome({ dataDirFromEnvironment: true, bus: address });
    env.G_MESSAGES_DEBUG = "Kivo";
    const tray = await startInTray(env, dataDir);
    try {
      const log = await eventually(
        async () => tray.kivo.log(),
        (text) => /: ui_ready$/m.test(text),
      );
      assert.match(log, /: ui_ready$/m, "the interface never got ready in the hidden window");
      assert.notEqual(await windowState(tray.kivo.child.pid!), "viewable");
      await tray.select("Выйти");
      const ended = await endsWithin(tray.kivo, 30000);
      assert.equal(ended.code, 0, ended.stderr);
      // Asked first, the interface saved what it had and then closed the window itself.
      assert.match(ended.log, /close request: passed to the interface[\s\S]*close request: closing/);
    } finally {
      await tray.stop();
    }
  });
});

describe("kivo start-up with preferences", { skip, timeout: 60_000 }, () => {
  test("without a tray --background shows the window, and the autostart entry is rewritten for this program", async () => {
    const { env, home, dataDir } = await temporaryHome({ dataDirFromEnvironment: false });
    await writeFile(join(dataDir, "preferences.json"), JSON.stringify({ autoStart: true, tray: true }));
    const entry = join(home, ".config/autostart/life.kivo.desktop.desktop");
    await mkdir(join(home, ".config/autostart"), { recursive: true });
    await writeFile(entry, '[Desktop Entry]\nType=Application\nExec="/moved/away/kivo" --background\n');
    const kivo = launch(KIVO, ["--background"], env);
    try {
      assert.ok(
        await succeeds(WINDOW_TOOL, ["wait", String(kivo.child.pid), "20000"]),
        "the window never showed",
      );
      const exec = `\nExec="${await realpath(KIVO)}" --background\n`;
      assert.ok((await readFile(entry, "utf8")).includes(exec), exec);
    } finally {
      await stop(kivo);
    }
  });

  test("a damaged preferences file ends the start and stays as it was", async () => {
    const { env, dataDir } = await temporaryHome({ dataDirFromEnvironment: true });
    await writeFile(join(dataDir, "preferences.json"), "{ damaged");
    const { code, stderr } = await launch(KIVO, [], env).ended;
    assert.equal(code, 1);
    assert.match(
      stderr,
      /^Unable to start Kivo: Повреждены настройки приложения: \[json\.exception\.parse_error/,
    );
    assert.equal(await readFile(join(dataDir, "preferences.json"), "utf8"), "{ damaged");
  });
});
