// The real kivo program under xvfb-run: start-up failures, the single-instance hand-off, the
// window with the embedded interface (driven through WebKitGTK's WebDriver) and the close protocol.
import { execFile, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chown, lstat, mkdir, mkdtemp, readdir, readFile, rm, stat, symlink } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { createJournal, validateJournal } from "../../src/domain.js";
import { createFileClient } from "../../src/norda-files.js";
import { GraphLibrary, graphFileName } from "../../desktop/library.js";
import { HostBridge } from "../support/host-bridge.js";
import {
  closeUntil,
  endsWithin,
  eventually,
  KIVO,
  KivoDriver,
  launch,
  processEnded,
  stillRunning,
  stop,
  WINDOW_TOOL,
  windowTool,
} from "../support/kivo-driver.js";

const ROOT = fileURLToPath(new URL("../../../../", import.meta.url));
const BRIDGE = join(ROOT, "build/host/kivo-bridge");
const ALREADY_OPEN = "Unable to start Kivo: Дневник уже открыт в другом экземпляре приложения";
const skip =
  [KIVO, BRIDGE, WINDOW_TOOL].every(existsSync) && process.env.DISPLAY
    ? false
    : "needs build/host and a display (xvfb-run)";
const run = promisify(execFile);

let scratch = "";
before(async () => {
  scratch = await mkdtemp(join(tmpdir(), "kivo-host-"));
});
after(async () => {
  await rm(scratch, { recursive: true, force: true });
});

let counter = 0;
// A data folder path and a runtime folder of its own, so the single-instance guard of one test
// never meets another's.
async function environment(dataDir?: string): Promise<NodeJS.ProcessEnv> {
  const slot = join(scratch, String(++counter));
  const runtime = join(slot, "run");
  await run("mkdir", ["-p", runtime]);
  return {
    ...process.env,
    TARVO_DATA_DIR: dataDir ?? join(slot, "data"),
    XDG_RUNTIME_DIR: runtime,
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    WEBKIT_DISABLE_DMABUF_RENDERER: "1",
    G_MESSAGES_DEBUG: "Kivo",
  };
}

async function waitForWindow(pid: number): Promise<void> {
  const waited = await windowTool("wait", String(pid), "20000");
  assert.ok(waited.ok, `the window never appeared (${waited.out})`);
}

describe("kivo start-up", { skip }, () => {
  for (const binary of [KIVO, BRIDGE]) {
    test(`${binary.split("/").pop()} refuses a data folder locked by another process`, async () => {
      const env = await environment();
      const dataDir = env.TARVO_DATA_DIR as string;
      await run("mkdir", ["-p", dataDir]);
      const lockFile = join(dataDir, ".norda-profile.lock");
      // The shell becomes `sleep` holding the lock; killing it releases the lock and the pipe.
      const holder = spawn("sh", [
        "-c",
        'exec 9>>"$0"; flock --nonblock 9; echo held; exec sleep 60',
        lockFile,
      ]);
      await new Promise((resolve) => holder.stdout.once("data", resolve));
      try {
        const second = launch(binary, [], env);
        const { code, stderr } = await endsWithin(second, 15000);
        assert.notEqual(code, 0);
        assert.equal(stderr.trim(), ALREADY_OPEN);
        assert.ok(existsSync(lockFile), "the lock file stays in place");
      } finally {
        holder.kill();
      }
    });
  }

  test("a missing TARVO_DATA_DIR is created with its parents", async () => {
    const env = await environment(join(scratch, "fresh", "nested", "Tarvo"));
    const kivo = launch(KIVO, [], env);
    try {
      await waitForWindow(kivo.child.pid!);
      assert.deepEqual((await readdir(env.TARVO_DATA_DIR as string)).sort(), [
        ".norda-profile.lock",
        "webview-cache",
      ]);
    } finally {
      await stop(kivo);
    }
  });

  test("a close before ui_ready ends the program at once", async () => {
    // A "graphs" folder that leads outside the data folder stops the interface's start, so it
    // loads but never sends ui_ready.
    const env = await environment();
    const dataDir = env.TARVO_DATA_DIR as string;
    await run("mkdir", ["-p", dataDir, join(scratch, "elsewhere")]);
    await symlink(join(scratch, "elsewhere"), join(dataDir, "graphs"));
    const kivo = launch(KIVO, [], env);
    try {
      await waitForWindow(kivo.child.pid!);
      await eventually(
        async () => kivo.log(),
        (log) => log.includes("page loaded"),
      );
      assert.ok(
        await closeUntil(kivo.child.pid!, async () => processEnded(kivo.child.pid!)),
        "still running",
      );
      const { code, log } = await endsWithin(kivo, 30000);
      assert.equal(code, 0);
      assert.match(log, /close request: closing/);
      assert.doesNotMatch(log, /ui_ready/);
    } finally {
      await stop(kivo);
    }
  });

  for (const args of [[], ["--background"]]) {
    test(`a second launch ${args.join(" ") || "without arguments"} ends with 0 while the first keeps running`, async () => {
      const env = await environment();
      const first = launch(KIVO, [], env);
      try {
        await waitForWindow(first.child.pid!);
        const second = launch(KIVO, args, env);
        const { code, stderr } = await endsWithin(second, 15000);
        assert.equal(code, 0, stderr);
        assert.equal((await windowTool("state", String(second.child.pid))).out, "none");
        assert.ok(stillRunning(first));
        assert.equal((await windowTool("state", String(first.child.pid))).out, "viewable");
      } finally {
        await stop(first);
      }
    });
  }
});

describe("kivo single instance", { skip }, () => {
  test("of twenty launches at once one stays; the others, and one more launch, hand over and end with 0", async () => {
    const env = await environment();
    const storm = Array.from({ length: 20 }, () => launch(KIVO, [], env));
    try {
      const endedCount = () => Promise.resolve(storm.filter((launched) => !stillRunning(launched)).length);
      assert.equal(await eventually(endedCount, (count) => count >= 19), 19);
      for (const launched of storm.filter((each) => !stillRunning(each))) {
        const { code, stderr } = await launched.ended;
        assert.equal(code, 0, stderr);
      }
      const first = storm.find(stillRunning)!;
      await waitForWindow(first.child.pid!);
      const later = launch(KIVO, [], env);
      const { code, stderr } = await endsWithin(later, 15000);
      assert.equal(code, 0, stderr);
      assert.ok(stillRunning(first), "the first program keeps running");
    } finally {
      await Promise.all(storm.map(stop));
    }
  });

  test("without XDG_RUNTIME_DIR the hand-off socket lives in a folder of the user's own, closed to others", async () => {
    const env = await environment();
    delete env.XDG_RUNTIME_DIR;
    const cache = join(scratch, `cache-${counter}`);
    env.XDG_CACHE_HOME = cache;
    const first = launch(KIVO, [], env);
    try {
      await waitForWindow(first.child.pid!);
      const folder = await lstat(join(cache, "life.kivo.desktop"));
      assert.ok(folder.isDirectory());
      assert.equal(folder.mode & 0o777, 0o700);
      assert.equal(folder.uid, process.getuid!());
      assert.ok((await lstat(join(cache, "life.kivo.desktop", "instance.socket"))).isSocket());
      const second = launch(KIVO, [], env);
      const { code, stderr } = await endsWithin(second, 15000);
      assert.equal(code, 0, stderr);
      assert.ok(stillRunning(first));
    } finally {
      await stop(first);
    }
  });

  test(
    "a private folder that another user made first stops the start",
    { skip: process.getuid?.() !== 0 && "needs root to give a folder to another user" },
    async () => {
      const env = await environment();
      const folder = join(env.XDG_RUNTIME_DIR as string, "life.kivo.desktop");
      await mkdir(folder, { mode: 0o700 });
      await chown(folder, 65534, 65534);
      const kivo = launch(KIVO, [], env);
      try {
        const { code, stderr } = await endsWithin(kivo, 15000);
        assert.equal(code, 1);
        assert.equal(stderr, `Unable to start Kivo: private folder ${folder} belongs to another user\n`);
      } finally {
        await stop(kivo);
      }
    },
  );
});

describe("kivo version", { skip }, () => {
  test("kivo and kivo-bridge --version print the version of package.json, 2.0.2, and touch no data folder", async () => {
    const env = await environment();
    const { version } = JSON.parse(await readFile(join(ROOT, "package.json"), "utf8")) as { version: string };
    assert.equal(version, "2.0.2");
    for (const binary of [KIVO, BRIDGE]) {
      const launched = launch(binary, ["--version"], env);
      try {
        launched.child.stdin?.end();
        const { code, log } = await endsWithin(launched, 15000);
        assert.equal(code, 0);
        assert.equal(log, `Kivo ${version}\n`);
      } finally {
        await stop(launched);
      }
    }
    assert.ok(!existsSync(env.TARVO_DATA_DIR as string), "no data folder is created");
  });
});

const POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  "connect-src 'self'; object-src 'none'; base-uri 'none'";

describe("kivo window", { skip }, () => {
  test("serves the embedded interface, answers commands, moves by drag regions and holds a close after ui_ready until window_action close", async () => {
    const env = { ...(await environment()), KIVO_AUTOMATION: "1" };
    const driver = await KivoDriver.start(env, true);
    try {
      assert.equal(await driver.get("title"), "Kivo. — личная траектория");
      assert.equal(await driver.get("url"), "kivo://app/index.html");
      const served = await driver.script(
        `Promise.all(["index.html", "app.js", "missing.js"].map((name) => fetch(name).then((r) =>
           [r.status, r.headers.get("content-type"), r.headers.get("content-security-policy")])))
         .then((files) => done({ files, secure: isSecureContext, storage: typeof indexedDB }))`,
      );
      assert.deepEqual(served, {
        files: [
          [200, "text/html; charset=utf-8", POLICY],
          [200, "text/javascript; charset=utf-8", POLICY],
          [404, "text/html; charset=utf-8", POLICY],
        ],
        secure: true,
        storage: "object",
      });

      // A page of the same origin without the interface's code, so only this test talks to the host.
      await driver.open("kivo://app/empty.html");
      const host = "window.__kivoHost";
      // Arrays nested `n` deep inside the arguments: with the request and its arguments the innermost
      // is level n + 2, and 512 levels is the most the host takes.
      const answers = await driver.script(
        `const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
         const nested = (n) => { let deep = []; for (let i = 1; i < n; i++) deep = [deep]; return deep; };
         Promise.all([
           settle(${host}.invoke("profile_io", { op: "read", file: "settings.json" })),
           settle(${host}.invoke("window_action", { action: "Close" })),
           settle(${host}.invoke("profile_io", { op: "mkdir" })),
           settle(${host}.invoke("ui_ready", { deep: nested(1000) })),
           settle(${host}.invoke("ui_ready", { deep: nested(511) })),
           settle(${host}.invoke("ui_ready", { deep: nested(510) })),
         ]).then(done)`,
      );
      const tooDeep = { error: "Некорректный запрос: вложенность JSON глубже 512 уровней" };
      assert.deepEqual(answers, [
        { error: { code: "EIO", message: "Недопустимый путь дневника" } },
        { error: "Неизвестное действие окна" },
        { error: "Команда profile_io: не хватает аргумента file" },
        tooDeep,
        tooDeep,
        { value: null },
      ]);

      const pid = await driver.programPid();
      await driver.script(
        `document.body.innerHTML =
           '<div data-norda-drag-region style="position:fixed;left:0;top:0;width:600px;height:40px"></div>' +
           '<div style="position:fixed;left:0;top:100px;width:600px;height:200px"><span data-norda-drag-region>x</span></div>';
         window.presses = 0;
         addEventListener("mousedown", () => window.presses++);
         done()`,
      );
      const position = async () => (await windowTool("position", String(pid))).out;
      // Moves only after the page has seen the press, as a hand would.
      const drag = async (x: number, y: number, presses: number) => {
        await windowTool("press", String(pid), String(x), String(y));
        await eventually(
          () => driver.script("done(window.presses)"),
          (seen) => seen === presses,
        );
        await windowTool("release", String(pid), "120", "60");
      };
      const start = await position();
      await drag(300, 200, 1);
      assert.equal(await position(), start, "a press outside a drag region leaves the window in place");
      await drag(300, 20, 2);
      const [x0, y0] = start.split(" ").map(Number);
      assert.equal(await eventually(position, (now) => now !== start), `${x0! + 120} ${y0! + 60}`);

      await driver.script(
        `window.heard = [];
         ${host}.listen("native-close-request", (payload) => window.heard.push(["first", payload]));
         ${host}.listen("native-close-request", (payload) => window.heard.push(["second", payload]));
         done()`,
      );
      const heard = async () => (await driver.script("done(window.heard.length)")) as number;
      for (let round = 0; round < 2; round++) {
        const before = await heard();
        assert.ok(await closeUntil(pid, async () => (await heard()) > before), driver.log.slice(-2000));
      }
      // Each close reaches both listeners, in the order they listened.
      const calls = (await driver.script("done(window.heard)")) as [string, unknown][];
      assert.ok(calls.length >= 4 && calls.length % 2 === 0, JSON.stringify(calls));
      calls.forEach((call, i) => assert.deepEqual(call, [i % 2 === 0 ? "first" : "second", null]));
      assert.ok(!processEnded(pid), "intercepted closes leave the program running");

      // The program may end before the driver hears back from the page.
      await driver
        .script(`${host}.invoke("window_action", { action: "close" }); done()`)
        .catch(() => undefined);
      assert.ok(
        await eventually(async () => processEnded(pid), Boolean),
        "window_action close ends the program",
      );
    } finally {
      driver.stop();
    }
  });
});

/** The program's WebKit web process (the page's), among its children. */
async function webProcessOf(pid: number): Promise<number | undefined> {
  const { stdout } = await run("pgrep", ["-P", String(pid)]).catch(() => ({ stdout: "" }));
  for (const child of stdout.split("\n").filter(Boolean).map(Number)) {
    const name = await readFile(`/proc/${child}/comm`, "utf8").catch(() => "");
    if (name.startsWith("WebKitWebProces")) return child;
  }
  return undefined;
}

/** Modes of the folder and everything in it that is not a link, as "path mode" lines. */
async function modesUnder(folder: string): Promise<string[]> {
  const modes: string[] = [];
  const visit = async (path: string, name: string): Promise<void> => {
    const info = await lstat(path);
    if (info.isSymbolicLink()) return;
    modes.push(`${name} ${(info.mode & 0o777).toString(8)}`);
    if (info.isDirectory())
      for (const entry of await readdir(path)) await visit(join(path, entry), `${name}/${entry}`);
  };
  await visit(folder, "webview-cache");
  return modes;
}

describe("kivo window whose page died", { skip }, () => {
  // WebDriver drops its session when the page's process dies, so the program runs on its own here:
  // its log tells when a page sent ui_ready, and the page's start rewrites the graph's file.
  test("reloads the page after its web process is killed, twice, the page starts again on the same graph, and a close works once it stops reloading", async () => {
    const env = await environment();
    const dataDir = env.TARVO_DATA_DIR as string;
    // A web view folder as an older version left it: readable by others.
    await mkdir(join(dataDir, "webview-cache"), { recursive: true, mode: 0o755 });
    await run("sh", ["-c", `umask 022 && echo old > '${join(dataDir, "webview-cache", "old-file")}'`]);
    const seeding = HostBridge.start(dataDir);
    const library = new GraphLibrary("", validateJournal, createFileClient(seeding.invoke));
    await library.init();
    const created = await library.create(validateJournal(createJournal("Переживший сбой", 100)));
    await seeding.close();
    const graphFile = join(dataDir, "graphs", await graphFileName(created.id));
    const rewritten = async () => (await stat(graphFile)).mtimeMs;

    const program = launch(KIVO, [], env);
    const readyCount = () => program.log().match(/: ui_ready$/gm)?.length ?? 0;
    try {
      const pid = program.child.pid as number;
      await eventually(
        async () => readyCount(),
        (count) => count === 1,
      );
      // Once the first chart is up the host lets the packed interface's pages go: the reloads below
      // unpack it again from them.
      await eventually(
        async () => /: first_chart$/m.test(program.log()),
        (shown) => shown,
      );
      assert.deepEqual(
        (await modesUnder(join(dataDir, "webview-cache"))).filter((line) => !/ (700|600)$/.test(line)),
        [],
        "the web view's storage is private like the rest of the journal",
      );
      for (let death = 1; death <= 2; death++) {
        const before = await rewritten();
        const victim = await eventually(
          () => webProcessOf(pid),
          (found) => found !== undefined,
        );
        const killedAt = Date.now();
        process.kill(victim as number, "SIGKILL");
        await eventually(
          async () => readyCount(),
          (count) => count === death + 1,
        );
        console.log(`page back and ready ${Date.now() - killedAt} ms after death ${death}`);
        // The start refreshes the graph's copy right after the first screen.
        await eventually(rewritten, (time) => time > before);
        assert.ok((await rewritten()) > before, `the reloaded page started on the graph (death ${death})`);
        const onDisk = validateJournal(JSON.parse(await readFile(join(dataDir, "journal.json"), "utf8")));
        assert.equal(onDisk.id, created.id);
      }
      assert.equal(
        program.stderr().match(/web process crashed or was killed; reloading the page/g)?.length,
        2,
        program.stderr(),
      );
      // A third death within the span is reloaded too; the fourth is not, and a close still works.
      for (let death = 3; death <= 4; death++) {
        const victim = await eventually(
          () => webProcessOf(pid),
          (found) => found !== undefined,
        );
        process.kill(victim as number, "SIGKILL");
        await eventually(
          async () => program.stderr().match(/web process crashed/g)?.length ?? 0,
          (n) => n === death,
        );
        if (death === 3)
          await eventually(
            async () => readyCount(),
            (count) => count === 4,
          );
      }
      assert.match(program.stderr(), /ended too often in the last two minutes, so the page is not reloaded/);
      assert.ok(await closeUntil(pid, async () => processEnded(pid)), "a close works while the page is dead");
    } finally {
      await stop(program);
    }
  });
});
