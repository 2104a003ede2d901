// The program as a user installs it: the Debian packages scripts/package.sh builds are installed on
// this machine with dpkg (root only; CI runs on a throwaway machine), their files pass the
// desktop-entry, AppStream and systemd checks, the installed kivo starts from its menu entry under
// xvfb-run and answers that updates come through the package manager, and the packages are purged again.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { mkdtemp, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { delimiter, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { eventually, KIVO, KivoDriver, programEnvironment, windowTestSkip } from "../support/kivo-driver.js";

const run = promisify(execFile);
const ROOT = fileURLToPath(new URL("../../../../", import.meta.url));
const PACKAGES = ["kivo", "kivo-sync-server"];
const ENTRY = "/usr/share/applications/life.kivo.desktop.desktop";
const METAINFO = "/usr/share/metainfo/life.kivo.desktop.metainfo.xml";
const UNIT = "/usr/lib/systemd/system/kivo-sync-server.service";
const SERVER_SETTINGS = "/etc/kivo-sync-server.conf";
const INSTALLED_COPY =
  "Обновление недоступно: программа установлена в систему, обновляй её тем же способом, каким она установлена";
const PACKAGED_MESSAGE = "Эту копию установил менеджер пакетов: обновляй её тем же способом.";

function installedAlready(): boolean {
  return PACKAGES.some((name) => existsSync(`/var/lib/dpkg/info/${name}.list`));
}

const packageSkip =
  process.getuid?.() !== 0
    ? "installs packages with dpkg: needs root"
    : installedAlready()
      ? "kivo is installed on this machine already; the test would replace it"
      : false;

let scratch = "";

/** The command a desktop entry's Exec key starts: the program found on PATH and its arguments. */
function execOf(entry: string): { program: string; args: string[] } {
  const line = /^Exec=(.*)$/m.exec(entry)?.[1] ?? "";
  const [name = "", ...args] = line.split(" ").filter((word) => !/^%[fFuUick]$/.test(word));
  const found = (process.env.PATH ?? "")
    .split(delimiter)
    .map((folder) => join(folder, name))
    .find((candidate) => existsSync(candidate));
  return { program: found ?? name, args };
}

describe("the Debian packages", { skip: packageSkip, timeout: 900_000 }, () => {
  before(async () => {
    scratch = await mkdtemp(join(tmpdir(), "kivo-package-"));
    const { stdout } = await run(join(ROOT, "scripts/package.sh"), [], { cwd: ROOT, maxBuffer: 1 << 26 });
    const debs = stdout.trim().split("\n");
    assert.equal(debs.length, 2, stdout);
    await run("dpkg", ["-i", ...debs]);
  });

  after(async () => {
    await run("dpkg", ["--purge", ...PACKAGES]).catch(() => undefined);
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  test("the menu entry, the metainfo and the service pass their validators", async () => {
    await run("desktop-file-validate", [ENTRY]);
    const appstream = await run("appstreamcli", ["validate", "--no-net", METAINFO]);
    assert.match(appstream.stdout, /Validation was successful/);
    await run("systemd-analyze", ["verify", UNIT]);
  });

  test("kivo is in bin with its icons, and the metainfo lists every release of the changelog", async () => {
    assert.equal(execOf(readFileSync(ENTRY, "utf8")).program, "/usr/bin/kivo");
    const icons = "/usr/share/icons/hicolor";
    assert.ok(existsSync(`${icons}/scalable/apps/life.kivo.desktop.svg`));
    for (const size of [16, 24, 32, 48, 64, 128, 256, 512]) {
      const png = readFileSync(`${icons}/${size}x${size}/apps/life.kivo.desktop.png`);
      // PNG header: width and height are the big-endian words at bytes 16 and 20.
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size]);
    }
    const changelog = readFileSync(join(ROOT, "CHANGELOG.md"), "utf8");
    const expected = [...changelog.matchAll(/^## (\S+) \((\d{4}-\d{2}-\d{2})\)/gm)].map(
      ([, v, d]) => `${v} ${d}`,
    );
    const listed = [
      ...readFileSync(METAINFO, "utf8").matchAll(/<release version="([^"]+)" date="([^"]+)">/g),
    ].map(([, v, d]) => `${v} ${d}`);
    assert.ok(expected.length > 0);
    assert.deepEqual(listed, expected);
    const version = await run("/usr/bin/kivo", ["--version"]);
    assert.equal(version.stdout, "Kivo 2.0.2\n");
  });

  test("the sync server runs as its own user with its settings under /etc", async () => {
    const unit = readFileSync(UNIT, "utf8");
    for (const line of [
      "User=kivo-sync",
      "ExecStart=/usr/bin/kivo-sync-server --config /etc/kivo-sync-server.conf",
      "StateDirectory=kivo-sync-server",
      "NoNewPrivileges=yes",
      "ProtectSystem=strict",
      "ProtectHome=yes",
      "PrivateTmp=yes",
    ]) {
      assert.ok(unit.split("\n").includes(line), line);
    }
    await run("getent", ["passwd", "kivo-sync"]);
    const conffiles = readFileSync("/var/lib/dpkg/info/kivo-sync-server.conffiles", "utf8");
    assert.equal(conffiles.trim(), SERVER_SETTINGS);
    // The settings file as installed is one the server accepts: account list reads the database it names,
    // here pointed at a scratch file by a flag (flags win over the file).
    const listed = await run("/usr/bin/kivo-sync-server", [
      "account",
      "list",
      "--config",
      SERVER_SETTINGS,
      "--database",
      join(scratch, "sync.db"),
    ]);
    assert.equal(listed.stdout.trim(), "");
  });

  test(
    "the installed kivo starts from its menu entry and leaves updates to the package manager",
    { skip: windowTestSkip },
    async () => {
      const { program, args } = execOf(readFileSync(ENTRY, "utf8"));
      assert.deepEqual(args, []);
      const env = { ...programEnvironment(join(scratch, "data"), scratch), G_MESSAGES_DEBUG: "Kivo" };
      const driver = await KivoDriver.start(env, true, program);
      try {
        const log = await eventually(
          async () => driver.log,
          (text) => text.includes("ui_ready"),
        );
        assert.ok(log.includes("ui_ready"), log);
        const status = (await driver.script("window.desktop.checkUpdate().then(done)")) as {
          state: string;
          message: string;
        };
        assert.deepEqual([status.state, status.message], ["unavailable", PACKAGED_MESSAGE]);
        const refused = await driver.script(
          "window.__kivoHost.invoke('check_portable_update').then(() => done('answered'), done)",
        );
        assert.equal(refused, INSTALLED_COPY);
      } finally {
        driver.stop();
      }
    },
  );

  test("purging the packages takes their files away, settings included", async () => {
    await run("dpkg", ["--purge", ...PACKAGES]);
    for (const file of [
      "/usr/bin/kivo",
      "/usr/bin/kivo-sync-server",
      ENTRY,
      METAINFO,
      UNIT,
      SERVER_SETTINGS,
    ]) {
      assert.equal(existsSync(file), false, file);
    }
  });
});

test(
  "kivo --help names its options and touches no data folder",
  { skip: existsSync(KIVO) ? false : "needs build/host/kivo" },
  async () => {
    const data = await mkdtemp(join(tmpdir(), "kivo-help-"));
    try {
      const { stdout } = await run(KIVO, ["--help"], {
        env: { ...process.env, TARVO_DATA_DIR: join(data, "journal") },
      });
      assert.match(stdout, /^Usage: kivo \[--background\] \[--version\] \[--help\]\n/);
      for (const option of ["--background", "--version", "TARVO_DATA_DIR", "KIVO_SYNC_ORIGIN"]) {
        assert.ok(stdout.includes(option), option);
      }
      assert.deepEqual(await readdir(data), []);
    } finally {
      await rm(data, { recursive: true, force: true });
    }
  },
);
