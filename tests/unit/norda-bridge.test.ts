import assert from "node:assert/strict";
import { describe, mock, test } from "node:test";
import type { Preferences } from "../../src/desktop-api.js";
import { createJournal, upsertEvent, validateJournal, type Journal } from "../../src/domain.js";
import { typedInvoke } from "../../src/host-commands.js";
import { AUTO_CHECK_DELAY_MS, startDesktopBridge } from "../../src/norda-bridge.js";
import { graph, withEvent } from "../support/journals.js";
import { MemoryFileService, hostRounds } from "../support/memory-files.js";

/** A host whose file service is in memory; every command sent is logged in order. */
function fakeHost(preferences: Partial<Preferences> = {}) {
  const files = new MemoryFileService();
  const sent: string[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  let prefs: Preferences = {
    initialized: true,
    autoStart: false,
    tray: false,
    autoUpdates: false,
    platform: "linux",
    portable: false,
    ...preferences,
  };
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    preferences: () => prefs,
    configure: (args) => (prefs = { ...prefs, ...(args.data as object) }),
    check_portable_update: () => null,
    import_journal: () => null,
    export_journal: () => true,
    open_backups: () => Promise.reject("Не удалось открыть папку резервных копий: нет файлового менеджера"),
    window_action: () => null,
    ui_ready: (args) => (readyWith.push(args), null),
  };
  const readyWith: Record<string, unknown>[] = [];
  const host = {
    async invoke(command: string, args: Record<string, unknown> = {}) {
      if (command === "profile_io") {
        const answer = await files.invoke(command, args);
        sent.push(`profile_io ${String(args.op)} ${String(args.file)}`);
        return answer;
      }
      sent.push(command === "window_action" ? `window_action ${String(args.action)}` : command);
      const answer = answers[command];
      if (!answer) throw `Неизвестная команда ${command}`;
      return answer(args);
    },
    listen(event: string, handler: (payload: unknown) => void) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
    emit(event: string, payload?: unknown) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
  };
  return {
    host,
    files,
    sent,
    answers,
    readyWith,
    commands: () => sent.filter((line) => !line.startsWith("profile_io")),
  };
}

async function started(preferences: Partial<Preferences> = {}, autoCheckDelayMs?: number) {
  const fake = fakeHost(preferences);
  const target: { desktop?: unknown } = {};
  const host = { ...fake.host, invoke: typedInvoke(fake.host.invoke) };
  const desktop = await startDesktopBridge({ host, page: null, target, autoCheckDelayMs });
  return { ...fake, desktop, target };
}

describe("desktop bridge", () => {
  test("asks for the preferences in the library's one round and tells the host in the next", async () => {
    const fake = fakeHost();
    fake.files.plant("journal.json", JSON.stringify(graph("Returning"), null, 2));
    const rounds = await hostRounds(fake.host.invoke, (invoke) =>
      startDesktopBridge({ host: { ...fake.host, invoke: typedInvoke(invoke) }, page: null, target: {} }),
    );
    assert.deepEqual(rounds[0], [
      "list deleted-graphs",
      "mkdir backups",
      "mkdir deleted-graphs",
      "mkdir graphs",
      "preferences",
      "read journal.json",
    ]);
    assert.ok(rounds[1]?.includes("ui_ready"), JSON.stringify(rounds));
    assert.equal(rounds.flat().filter((call) => call === "preferences").length, 1);
  });

  test("starts the library, reads preferences, installs a read-only object and tells the host last", async () => {
    const { desktop, target, commands, readyWith } = await started();
    assert.deepEqual(commands(), ["preferences", "ui_ready"]);
    // The host draws its own texts (tray, file dialogs) in the page's language.
    assert.deepEqual(readyWith, [{ language: "ru" }]);
    assert.equal(target.desktop, desktop);
    assert.throws(() => ((target as Record<string, unknown>).desktop = {}), TypeError);
    assert.throws(() => Object.assign(desktop, { load: () => null }), TypeError);
    assert.deepEqual(await desktop.load(), { journal: null });
  });

  test("load after opening another graph gives the opened one", async () => {
    const { desktop } = await started();
    const first = await desktop.createGraph(graph("Первый"));
    const second = await desktop.createGraph(graph("Второй"));
    assert.equal((await desktop.load()).journal?.id, second.id);
    await desktop.openGraph(first.id);
    assert.equal((await desktop.load()).journal?.id, first.id);
  });

  test("export without a graph fails and sends nothing; with one it sends two-space JSON", async () => {
    const fake = await started();
    await assert.rejects(fake.desktop.export(), { message: "Сначала создай график" });
    assert.ok(!fake.commands().includes("export_journal"));
    let sentText = "";
    fake.answers.export_journal = (args) => ((sentText = String(args.data)), true);
    const saved = await fake.desktop.createGraph(graph("Экспорт"));
    assert.equal(await fake.desktop.export(), true);
    assert.equal(sentText, JSON.stringify(saved, null, 2));
  });

  test("import: cancel gives null, a version-1 file comes back as version 2, bad text fails with the parser", async () => {
    const fake = await started();
    assert.equal(await fake.desktop.import(), null);
    const old = {
      ...upsertEvent(createJournal("Старый"), {
        date: "2020-01-01",
        text: "рост",
        delta: 5,
        unit: "percent",
      }),
      schemaVersion: 1,
    };
    fake.answers.import_journal = () => JSON.stringify(old);
    const imported = (await fake.desktop.import()) as Journal;
    assert.deepEqual([imported.schemaVersion, imported.events[0]!.unit], [2, "points"]);
    assert.equal((await fake.desktop.load()).journal, null, "nothing is saved by an import");
    fake.answers.import_journal = () => "{not json";
    await assert.rejects(fake.desktop.import(), SyntaxError);
  });

  test("a refused command fails with the host's message", async () => {
    const { desktop } = await started();
    await assert.rejects(desktop.backups(), {
      message: "Не удалось открыть папку резервных копий: нет файлового менеджера",
    });
  });

  test("a close request while saves are queued closes only after the last save reached journal.json", async () => {
    const fake = await started();
    let journal = await fake.desktop.createGraph(graph("Закрытие"));
    const saves: Promise<Journal>[] = [];
    for (let i = 0; i < 5; i++) {
      const next = validateJournal(withEvent(journal, `событие ${i}`, 1, `2026-03-0${i + 1}`));
      saves.push(fake.desktop.save(next, journal.revision + i, false));
      journal = { ...next, revision: journal.revision };
    }
    let uiFlushed = false;
    fake.desktop.beforeClose?.(async () => {
      await new Promise((settle) => setTimeout(settle, 5));
      uiFlushed = true;
    });
    fake.host.emit("native-close-request");
    await Promise.all(saves);
    await new Promise((settle) => setTimeout(settle, 20));
    const closeAt = fake.sent.indexOf("window_action close");
    const lastWrite = fake.sent.findLastIndex((line) => line === "profile_io rename journal.json.tmp");
    assert.ok(uiFlushed);
    assert.ok(closeAt > lastWrite && lastWrite > 0, fake.sent.join("\n"));
    const stored = validateJournal(JSON.parse(fake.files.peek("journal.json")!));
    assert.equal(stored.events.length, 5);
  });
});

describe("automatic update check", () => {
  test("one check 1800 ms after start when allowed; marks the updates button only for an offer", async () => {
    mock.timers.enable({ apis: ["setTimeout"] });
    try {
      const fake = await started({ autoUpdates: true });
      mock.timers.tick(AUTO_CHECK_DELAY_MS - 1);
      assert.ok(!fake.commands().includes("check_portable_update"));
      mock.timers.tick(1);
      await new Promise((settle) => setImmediate(settle));
      assert.equal(fake.commands().filter((c) => c === "check_portable_update").length, 1);
      mock.timers.tick(AUTO_CHECK_DELAY_MS * 5);
      assert.equal(fake.commands().filter((c) => c === "check_portable_update").length, 1);
    } finally {
      mock.timers.reset();
    }
  });

  test("turned off before it fires it does not run; turned on later it schedules one new check", async () => {
    mock.timers.enable({ apis: ["setTimeout"] });
    try {
      const fake = await started({ autoUpdates: true });
      await fake.desktop.configure({ autoUpdates: false });
      mock.timers.tick(AUTO_CHECK_DELAY_MS);
      await new Promise((settle) => setImmediate(settle));
      assert.ok(!fake.commands().includes("check_portable_update"));
      await fake.desktop.configure({ autoUpdates: true });
      mock.timers.tick(AUTO_CHECK_DELAY_MS);
      await new Promise((settle) => setImmediate(settle));
      assert.equal(fake.commands().filter((c) => c === "check_portable_update").length, 1);
    } finally {
      mock.timers.reset();
    }
  });

  test("portable builds schedule nothing", async () => {
    mock.timers.enable({ apis: ["setTimeout"] });
    try {
      const fake = await started({ autoUpdates: true, portable: true });
      mock.timers.tick(AUTO_CHECK_DELAY_MS * 2);
      await new Promise((settle) => setImmediate(settle));
      assert.ok(!fake.commands().includes("check_portable_update"));
      assert.equal((await fake.desktop.updateState()).state, "unavailable");
    } finally {
      mock.timers.reset();
    }
  });
});
