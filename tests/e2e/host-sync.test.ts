// Sync in the real program under xvfb-run, with gnome-keyring's Secret Service on a private session
// bus: the pairing file goes through the real panel, the stored credentials are sealed by the host
// (never plain JSON in the web view's storage), the sync origin reaches the page from the host and
// its connect-src lets the page reach the real server, and everything survives a restart.
import assert from "node:assert/strict";
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { createJournal, validateJournal } from "../../src/domain.js";
import {
  closeUntil,
  eventually,
  KivoDriver,
  processEnded,
  programEnvironment,
  windowTestSkip,
  windowTool,
} from "../support/kivo-driver.js";
import { SyncServer, syncServerMissing } from "../support/sync-server.js";

const ARTIFACTS = new URL("../../../../test-artifacts/", import.meta.url).pathname;

/** A private session bus with an unlocked gnome-keyring on it. */
class PrivateKeyring {
  private constructor(
    private readonly bus: ChildProcess,
    private readonly keyring: ChildProcess,
    readonly address: string,
  ) {}

  static async start(home: string, runtime: string): Promise<PrivateKeyring> {
    const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime };
    const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
      env,
      stdio: ["ignore", "pipe", "ignore"],
    });
    const address = await new Promise<string>((resolve, reject) => {
      createInterface({ input: bus.stdout! }).once("line", resolve);
      bus.once("exit", () => reject(new Error("dbus-daemon ended")));
    });
    const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
      env: { ...env, DBUS_SESSION_BUS_ADDRESS: address },
      stdio: ["pipe", "ignore", "ignore"],
    });
    keyring.stdin!.end("test-password");
    return new PrivateKeyring(bus, keyring, address);
  }

  async stop(): Promise<void> {
    for (const child of [this.keyring, this.bus]) {
      if (child.exitCode !== null) continue;
      const ended = new Promise((resolve) => child.once("exit", resolve));
      child.kill();
      await ended;
    }
  }
}

function filesUnder(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    return entry.isDirectory() ? filesUnder(path) : entry.isFile() ? [path] : [];
  });
}

describe("stored sync credentials in the program", { skip: windowTestSkip || syncServerMissing }, () => {
  let scratch = "";
  let keyring: PrivateKeyring;
  let server: SyncServer;
  before(async () => {
    scratch = await mkdtemp(join(tmpdir(), "kivo-host-sync-"));
    mkdirSync(join(scratch, "home"), { mode: 0o700 });
    keyring = await PrivateKeyring.start(join(scratch, "home"), scratch);
    server = await SyncServer.start();
  });
  after(async () => {
    await server?.stop();
    await keyring?.stop();
    await rm(scratch, { recursive: true, force: true });
  });

  const dataDir = () => join(scratch, "data");
  const environment = (): NodeJS.ProcessEnv => ({
    ...programEnvironment(dataDir(), scratch),
    HOME: join(scratch, "home"),
    DBUS_SESSION_BUS_ADDRESS: keyring.address,
    KIVO_SYNC_ORIGIN: server.origin,
  });

  /** The program on a graph, its first-run questions answered: the panel lives in the graph's settings. */
  async function booted(): Promise<KivoDriver> {
    mkdirSync(dataDir(), { recursive: true, mode: 0o700 });
    writeFileSync(join(dataDir(), "preferences.json"), JSON.stringify({ initialized: true }));
    const driver = await KivoDriver.start(environment());
    await eventually(
      () => driver.script("done(typeof window.desktop)"),
      (kind) => kind === "object",
    );
    await driver.script(
      `window.desktop.load().then(async ({ journal }) => {
         if (!journal) { await window.desktop.createGraph(arguments[0]); location.reload(); }
         done();
       })`,
      [validateJournal(createJournal("Синхронизация", 100))],
    );
    await eventually(
      () => driver.script('done(document.querySelector(".overview") !== null)'),
      (shown) => shown === true,
    );
    return driver;
  }

  /** Opens the panel and returns its status line once painted. */
  async function panelStatus(driver: KivoDriver): Promise<{ status: string; syncDisabled: boolean }> {
    await driver.script(`import("/app.js").then((shell) => { shell.actions.openSettings("data"); done(); })`);
    return (await eventually(
      () =>
        driver.script(
          `done({ status: document.getElementById("sync-status")?.textContent ?? "", syncDisabled: document.getElementById("sync-now")?.disabled })`,
        ),
      (value) => (value as { status: string }).status !== "",
    )) as { status: string; syncDisabled: boolean };
  }

  async function closeProgram(driver: KivoDriver): Promise<void> {
    const pid = await driver.programPid();
    try {
      await closeUntil(pid, async () => processEnded(pid));
    } finally {
      driver.stop();
    }
  }

  test("credentials are sealed by the Secret Service key, reach the server and survive a restart", async () => {
    const pairing = await server.addAccount();
    const secret = JSON.parse(pairing.text) as { token: string; encryptionKey: string };
    const driver = await booted();
    try {
      assert.equal(
        await driver.script(`done(window.__kivoHost.syncOrigin)`),
        server.origin,
        "the host did not hand the sync origin to the page",
      );
      assert.match((await panelStatus(driver)).status, /^Сначала выбери/);
      // The file chooser's answer, as the panel receives it.
      await driver.script(
        `const input = document.getElementById("sync-credentials-file");
         const files = new DataTransfer();
         files.items.add(new File([arguments[0]], "pairing.json", { type: "application/json" }));
         input.files = files.files;
         input.dispatchEvent(new Event("change"));
         done();`,
        [pairing.text],
      );
      const status = await eventually(
        () => driver.script(`done(document.getElementById("sync-status").textContent)`),
        (text) => String(text).startsWith("Файл принят"),
      );
      assert.equal(
        status,
        "Файл принят. На сервере найдено графиков: 0. Нажми «Синхронизировать сейчас», когда будешь готов.",
      );
      const stored = String(await driver.script(`done(localStorage.getItem("kivo.sync.credentials.v1"))`));
      assert.match(stored, /^kivo-protected:s1\./);
      assert.ok(!stored.includes(secret.token) && !stored.includes(secret.encryptionKey));
      const pid = await driver.programPid();
      await windowTool("shot", String(pid), join(ARTIFACTS, "host-sync-panel.png"));
    } finally {
      await closeProgram(driver);
    }

    // Nothing in the web view's storage holds the key or the token in the clear.
    for (const file of filesUnder(join(dataDir(), "webview-cache"))) {
      const bytes = readFileSync(file);
      for (const text of [secret.token, secret.encryptionKey]) {
        assert.ok(!bytes.includes(Buffer.from(text)), `${file} holds a secret in the clear`);
        assert.ok(!bytes.includes(Buffer.from(text, "utf16le")), `${file} holds a secret in UTF-16`);
      }
    }
    assert.ok(statSync(join(scratch, "home/.local/share/keyrings")).isDirectory(), "no keyring was written");

    const again = await booted();
    try {
      const { status, syncDisabled } = await panelStatus(again);
      assert.equal(
        status,
        "Файл сопряжения сохранён на этом устройстве. Для второго устройства используй тот же файл.",
      );
      assert.equal(syncDisabled, false, "paired again after the restart");
      const loaded = await again.script(`done(localStorage.getItem("kivo.sync.credentials.v1"))`);
      assert.match(String(loaded), /^kivo-protected:s1\./);
    } finally {
      await closeProgram(again);
    }
    assert.equal(
      (await readFile(join(scratch, "home/.local/share/keyrings/login.keyring"))).length > 0,
      true,
    );
  });
});
