import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { RELEASE_HISTORY } from "../../src/release-history.js";
import {
  createUpdateClient,
  type PendingUpdate,
  type ProgressEvent,
  type UpdateClientOptions,
} from "../../src/update-client.js";

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

/** A fake host: counts calls and lets a test decide when each step ends. */
function fakeHost(overrides: Partial<UpdateClientOptions> = {}) {
  const calls = { check: 0, download: 0, install: 0, relaunch: 0, flush: 0 };
  const order: string[] = [];
  let downloadBody: (listener: (progress: ProgressEvent) => void) => Promise<void> = async () => undefined;
  const offer: PendingUpdate = {
    version: "2.0.1",
    download: (listener) => (calls.download++, downloadBody(listener)),
    install: async () => {
      calls.install++;
      order.push("install");
    },
  };
  const options: UpdateClientOptions = {
    check: async () => (calls.check++, offer),
    relaunch: () => {
      calls.relaunch++;
    },
    getPreferences: () => ({ platform: "linux", portable: false }),
    version: "2.0.0.2",
    history: RELEASE_HISTORY,
    flush: async () => {
      calls.flush++;
      order.push("flush");
    },
    ...overrides,
  };
  return { calls, order, options, setDownload: (body: typeof downloadBody) => (downloadBody = body) };
}

describe("update client", () => {
  test("starts idle with the installed version and history", async () => {
    const client = createUpdateClient(fakeHost().options);
    const status = await client.updateState();
    assert.equal(status.state, "idle");
    assert.equal(status.message, "Нажми «Проверить обновления», чтобы узнать о новой версии.");
    assert.equal(status.version, "2.0.0.2");
    assert.equal(status.targetVersion, undefined);
  });

  test("a copy built without a release location says updates are not set up and never checks", async () => {
    const host = fakeHost({ setUp: false });
    const client = createUpdateClient(host.options);
    const expected =
      "Обновления в этой копии Kivo. не настроены, поэтому проверить их отсюда нельзя. Дневник от этого не зависит и работает как обычно.";
    for (const status of [
      await client.updateState(),
      await client.checkUpdate(),
      await client.downloadUpdate(),
    ]) {
      assert.deepEqual([status.state, status.message], ["unavailable", expected]);
    }
    assert.equal(host.calls.check + host.calls.download, 0);
  });

  test("two quick checks make one check and give the same result", async () => {
    const host = fakeHost();
    const client = createUpdateClient(host.options);
    const [first, second] = await Promise.all([client.checkUpdate(), client.checkUpdate()]);
    assert.equal(host.calls.check, 1);
    assert.deepEqual(first, second);
    assert.equal(first.state, "available");
    assert.equal(first.targetVersion, "2.0.1");
    assert.equal(
      first.message,
      "Доступна версия 2.0.1. Сначала загрузка, установка начнётся только после подтверждения.",
    );
  });

  test("a download asked for during a check gives the check's result and starts nothing", async () => {
    const gate = deferred();
    const host = fakeHost();
    const check = host.options.check;
    host.options.check = async () => (await gate.promise, check());
    const client = createUpdateClient(host.options);
    const checking = client.checkUpdate();
    const downloading = client.downloadUpdate();
    await new Promise((settle) => setImmediate(settle));
    assert.equal((await client.updateState()).state, "checking");
    gate.resolve();
    assert.equal((await downloading).state, "available");
    assert.equal((await checking).state, "available");
    assert.equal(host.calls.download, 0);
  });

  test("progress of 50, 50 and 100 of 200 bytes reads 25, 50 and 100 %", async () => {
    const host = fakeHost();
    const client = createUpdateClient(host.options);
    const seen: string[] = [];
    host.setDownload(async (listener) => {
      listener({ event: "Started", data: { contentLength: 200 } });
      for (const chunkLength of [50, 50, 100]) {
        listener({ event: "Progress", data: { chunkLength } });
        seen.push((await client.updateState()).message);
      }
    });
    const done = await client.downloadUpdate();
    assert.deepEqual(seen, ["Загружено 25%.", "Загружено 50%.", "Загружено 100%."]);
    assert.equal(host.calls.check, 1, "a download without an offer checks first");
    assert.equal(done.state, "downloaded");
    assert.equal(done.message, "Версия 2.0.1 загружена и проверена. Подтверди перезапуск для установки.");
  });

  test("a download of unannounced size keeps its first message", async () => {
    const host = fakeHost();
    const client = createUpdateClient(host.options);
    const seen: string[] = [];
    host.setDownload(async (listener) => {
      listener({ event: "Started", data: {} });
      listener({ event: "Progress", data: { chunkLength: 10 } });
      listener({ event: "Finished" });
      seen.push((await client.updateState()).message);
    });
    await client.downloadUpdate();
    assert.deepEqual(seen, ["Загружаю обновление…"]);
  });

  test("progress that arrives after the download settled changes nothing", async () => {
    const endings: [string, () => Promise<void>, string, string][] = [
      [
        "downloaded",
        async () => undefined,
        "downloaded",
        "Версия 2.0.1 загружена и проверена. Подтверди перезапуск для установки.",
      ],
      [
        "failed",
        async () => Promise.reject(new Error("обрыв")),
        "error",
        "Не удалось загрузить обновление: обрыв",
      ],
    ];
    for (const [name, ending, state, message] of endings) {
      const host = fakeHost();
      const client = createUpdateClient(host.options);
      let late: (progress: ProgressEvent) => void = () => undefined;
      host.setDownload(async (listener) => {
        listener({ event: "Started", data: { contentLength: 200 } });
        listener({ event: "Progress", data: { chunkLength: 50 } });
        late = listener;
        return ending();
      });
      await client.downloadUpdate();
      late({ event: "Progress", data: { chunkLength: 100 } });
      late({ event: "Started", data: { contentLength: 10 } });
      late({ event: "Progress", data: { chunkLength: 10 } });
      const after = await client.updateState();
      assert.deepEqual([after.state, after.message], [state, message], name);
    }
  });

  test("a retried download counts only its own bytes", async () => {
    const host = fakeHost();
    const client = createUpdateClient(host.options);
    let first: (progress: ProgressEvent) => void = () => undefined;
    host.setDownload(async (listener) => {
      first = listener;
      listener({ event: "Started", data: { contentLength: 200 } });
      throw new Error("обрыв");
    });
    await client.downloadUpdate();
    const seen: string[] = [];
    host.setDownload(async (listener) => {
      listener({ event: "Started", data: { contentLength: 200 } });
      first({ event: "Progress", data: { chunkLength: 150 } });
      listener({ event: "Progress", data: { chunkLength: 50 } });
      seen.push((await client.updateState()).message);
    });
    await client.downloadUpdate();
    assert.deepEqual(seen, ["Загружено 25%."]);
  });

  test("portable or mobile: every operation is unavailable and nothing runs", async () => {
    const windowsBuild = "Обновления доступны в официальной Windows-версии приложения.";
    const packaged = "Эту копию установил менеджер пакетов: обновляй её тем же способом.";
    for (const [preferences, message] of [
      [{ portable: true }, windowsBuild],
      [{ platform: "mobile" }, windowsBuild],
      [{ platform: "linux", portable: true }, packaged],
    ] as const) {
      const host = fakeHost({ getPreferences: () => preferences });
      const client = createUpdateClient(host.options);
      for (const status of [
        await client.checkUpdate(),
        await client.downloadUpdate(),
        await client.installUpdate(),
        await client.updateState(),
      ]) {
        assert.equal(status.state, "unavailable");
        assert.equal(status.message, message);
      }
      assert.deepEqual(host.calls, { check: 0, download: 0, install: 0, relaunch: 0, flush: 0 });
    }
  });

  test("install before the download is refused without changing the stored state", async () => {
    const host = fakeHost();
    const client = createUpdateClient(host.options);
    await client.checkUpdate();
    const refused = await client.installUpdate();
    assert.deepEqual([refused.state, refused.message], ["error", "Сначала проверь и загрузи обновление."]);
    assert.equal((await client.updateState()).state, "available");
    assert.equal(host.calls.install, 0);
  });

  test("a downloaded update survives a new check and installs after the journal is flushed", async () => {
    const host = fakeHost();
    const client = createUpdateClient(host.options);
    await client.downloadUpdate();
    assert.equal((await client.checkUpdate()).state, "downloaded");
    assert.equal(host.calls.check, 1);
    const installed = await client.installUpdate();
    assert.deepEqual([installed.state, installed.message], ["installed", "Перезапускаю приложение…"]);
    assert.deepEqual(host.order, ["flush", "install"]);
    assert.equal(host.calls.relaunch, 1);
  });

  const failures: [
    string,
    (host: ReturnType<typeof fakeHost>) => void,
    "checkUpdate" | "downloadUpdate" | "installUpdate",
    string,
  ][] = [
    [
      "check",
      (h) => (h.options.check = async () => Promise.reject(new Error("сеть недоступна"))),
      "checkUpdate",
      "Не удалось проверить обновления: сеть недоступна",
    ],
    [
      "download",
      (h) => h.setDownload(async () => Promise.reject({ message: "подпись не сошлась" })),
      "downloadUpdate",
      "Не удалось загрузить обновление: подпись не сошлась",
    ],
    [
      "install",
      (h) => (h.options.flush = async () => Promise.reject("диск занят")),
      "installUpdate",
      "Не удалось установить обновление: диск занят",
    ],
  ];
  for (const [name, breakIt, operation, message] of failures) {
    test(`a failed ${name} becomes the error state with the host's message`, async () => {
      const host = fakeHost();
      breakIt(host);
      const client = createUpdateClient(host.options);
      if (operation === "installUpdate") await client.downloadUpdate();
      const status = await client[operation]();
      assert.deepEqual([status.state, status.message], ["error", message]);
    });
  }

  test("the offer survives a failed download, so the download can be retried", async () => {
    const host = fakeHost();
    let attempts = 0;
    host.setDownload(async () => {
      if (++attempts === 1) throw new Error("обрыв");
    });
    const client = createUpdateClient(host.options);
    assert.equal((await client.downloadUpdate()).state, "error");
    assert.equal((await client.downloadUpdate()).state, "downloaded");
    assert.equal(host.calls.check, 1);
  });
});
