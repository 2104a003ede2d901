import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { validateJournal, type Journal } from "../../src/domain.js";
import {
  assertSyncTarget,
  CREDENTIALS_KEY,
  createSyncClient,
  getSyncMarker,
  loadSyncCredentials,
  PROTECTED_PREFIX,
  saveSyncCredentials,
  setSyncMarker,
  syncAction,
  SyncRequestError,
  type KeyValueStore,
  type SecretProtector,
  type SyncMarker,
} from "../../src/sync-client.js";
import { encryptSnapshot, type SyncCredentials } from "../../src/sync-crypto.js";
import { graph } from "../support/journals.js";

const credentials: SyncCredentials = {
  version: 1,
  accountId: "11111111-2222-4333-8444-555555555555",
  token: "ab".repeat(32),
  encryptionKey: "cd".repeat(32),
};

interface Seen {
  url: string;
  init: RequestInit;
}

/** A network function that records each request and answers with the given status and body text. */
function answering(status: number, body: string | ((seen: Seen) => string)) {
  const seen: Seen[] = [];
  const fetch = (async (url: string, init: RequestInit) => {
    const request = { url, init };
    seen.push(request);
    return new Response(typeof body === "string" ? body : body(request), { status });
  }) as unknown as typeof globalThis.fetch;
  return {
    seen,
    client: createSyncClient<Journal>({ baseUrl: "https://sync.test", fetch, validate: validateJournal }),
  };
}

class MemoryStore implements KeyValueStore {
  readonly values = new Map<string, string>();
  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.values.set(key, value);
  }
}

/** Stands in for the host's protection: reversible, and visibly not the plain text. */
const reversing: SecretProtector = {
  protect: async (plain) => [...plain].reverse().join(""),
  unprotect: async (sealed) => [...sealed].reverse().join(""),
};

describe("requests", () => {
  test("every request carries the bearer token, bypasses caches, and encodes the graph id", async () => {
    const { seen, client } = answering(404, '{"error":"not_found"}');
    assert.equal(await client.readJournal(credentials, "a/b c"), null);
    const [request] = seen;
    assert.equal(request!.url, "https://sync.test/v1/graphs/a%2Fb%20c");
    assert.equal(request!.init.cache, "no-store");
    assert.deepEqual(request!.init.headers, { Authorization: `Bearer ${credentials.token}` });
  });

  test("a write sends the fields in order with a JSON content type and checks the confirmation", async () => {
    const journal = graph("Запись");
    const { seen, client } = answering(200, JSON.stringify({ graphId: journal.id, revision: 5 }));
    assert.deepEqual(await client.writeJournal(credentials, journal, 4), {
      graphId: journal.id,
      revision: 5,
    });
    const init = seen[0]!.init;
    assert.equal(init.method, "PUT");
    assert.equal((init.headers as Record<string, string>)["Content-Type"], "application/json");
    assert.deepEqual(Object.keys(JSON.parse(init.body as string) as object), [
      "baseRevision",
      "cipherVersion",
      "nonce",
      "ciphertext",
    ]);
  });

  const refusals: [string, number, string, string][] = [
    [
      "unauthorized",
      401,
      '{"error":"unauthorized"}',
      "Ключ сопряжения не принят. Импортируй актуальный файл сопряжения.",
    ],
    [
      "origin",
      403,
      '{"error":"origin_not_allowed"}',
      "Этот адрес приложения не разрешён сервером синхронизации.",
    ],
    ["too large", 413, '{"error":"payload_too_large"}', "Дневник слишком большой для отправки на сервер."],
    ["conflict", 409, '{"error":"revision_conflict"}', "Облачная копия изменилась на другом устройстве."],
    ["internal", 500, '{"error":"internal_error"}', "Сервер временно не смог обработать запрос."],
    ["unknown code", 418, '{"error":"teapot"}', "Ошибка сервера синхронизации (418)."],
    ["404 on a list", 404, '{"error":"not_found"}', "Ошибка сервера синхронизации (404)."],
    ["an array body", 200, "[]", "Сервер вернул некорректный ответ"],
    [
      "an error body that is not JSON",
      502,
      "<html>bad gateway</html>",
      "Нет соединения с сервером синхронизации или получен некорректный ответ.",
    ],
    ["a list that is not an array", 200, '{"graphs":{}}', "Сервер вернул неизвестный список графиков"],
  ];
  for (const [name, status, body, message] of refusals) {
    test(`listing: ${name}`, async () => {
      const { client } = answering(status, body);
      await assert.rejects(client.listGraphs(credentials), (error: Error) => {
        assert.equal(error.message, message);
        if (error instanceof SyncRequestError) {
          assert.equal(error.name, "SyncRequestError");
          assert.equal(error.status, status);
          assert.deepEqual(error.details, JSON.parse(body));
        }
        return true;
      });
    });
  }

  test("answers of reads and writes that do not match what was asked are refused", async () => {
    const journal = graph("Проверка");
    const sealed = await encryptSnapshot(journal, credentials);
    const read = (body: object) =>
      answering(200, JSON.stringify(body)).client.readJournal(credentials, journal.id);
    await assert.rejects(read({ ...sealed, graphId: "other", revision: 1 }), {
      message: "Сервер вернул некорректную версию графика",
    });
    await assert.rejects(read({ ...sealed, graphId: journal.id, revision: 0 }), {
      message: "Сервер вернул некорректную версию графика",
    });
    const foreign = graph("Чужой");
    const sealedForeign = await encryptSnapshot(foreign, credentials, journal.id);
    await assert.rejects(read({ ...sealedForeign, graphId: journal.id, revision: 2 }), {
      message: "ID облачного дневника не совпадает с его содержимым",
    });
    const good = await read({
      ...sealed,
      graphId: journal.id,
      revision: 3,
      updatedAt: "2026-01-01T00:00:00.000Z",
    });
    assert.deepEqual(good, { revision: 3, updatedAt: "2026-01-01T00:00:00.000Z", journal });

    const write = (body: object, base: number) =>
      answering(200, JSON.stringify(body)).client.writeJournal(credentials, journal, base);
    await assert.rejects(write({ graphId: journal.id, revision: 6 }, 4), {
      message: "Сервер не подтвердил сохранение ожидаемой версии графика",
    });
    await assert.rejects(write({ graphId: journal.id, revision: 1 }, -1), {
      message: "Некорректная версия облачной копии",
    });
  });

  test("invalid credentials send nothing", async () => {
    const { seen, client } = answering(200, '{"graphs":[]}');
    await assert.rejects(client.listGraphs({ ...credentials, token: "short" }), {
      message: "Файл сопряжения не распознан или повреждён",
    });
    assert.equal(seen.length, 0);
  });

  test("a request that is never answered ends with the time-out message", async () => {
    const fetch = ((_url: string, init: RequestInit) =>
      new Promise((_resolve, reject) =>
        init.signal!.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
      )) as unknown as typeof globalThis.fetch;
    const client = createSyncClient({ baseUrl: "https://sync.test", fetch, timeoutMs: 5 });
    await assert.rejects(client.listGraphs(credentials), {
      message: "Сервер синхронизации не ответил вовремя. Повтори попытку.",
    });
  });

  test("a client without a network function cannot be made", () => {
    assert.throws(() => createSyncClient({ fetch: null }), {
      message: "Сетевые запросы недоступны в этой версии приложения",
    });
  });
});

describe("stored credentials", () => {
  test("saved protected, loaded back; a plain value is protected as soon as it is loaded", async () => {
    const storage = new MemoryStore();
    await saveSyncCredentials(JSON.stringify({ ...credentials, token: credentials.token.toUpperCase() }), {
      storage,
      protector: reversing,
    });
    const sealed = storage.getItem(CREDENTIALS_KEY)!;
    assert.ok(sealed.startsWith(PROTECTED_PREFIX));
    assert.ok(!sealed.includes(credentials.encryptionKey));
    assert.deepEqual(await loadSyncCredentials({ storage, protector: reversing }), credentials);

    storage.setItem(CREDENTIALS_KEY, JSON.stringify(credentials));
    assert.deepEqual(await loadSyncCredentials({ storage, protector: reversing }), credentials);
    const after = storage.getItem(CREDENTIALS_KEY)!;
    assert.ok(after.startsWith(PROTECTED_PREFIX) && !after.includes(credentials.token));
  });

  test("unreadable values are absent; without storage a save fails and stores nothing", async () => {
    const storage = new MemoryStore();
    for (const value of ["{", '{"version":2}', PROTECTED_PREFIX + "garbage"]) {
      storage.setItem(CREDENTIALS_KEY, value);
      const failing: SecretProtector = {
        ...reversing,
        unprotect: async () => Promise.reject(new Error("locked")),
      };
      assert.equal(await loadSyncCredentials({ storage, protector: failing }), null, value);
    }
    await assert.rejects(saveSyncCredentials(credentials, { storage: null, protector: null }), {
      message: "Локальное хранилище недоступно",
    });
    // In a plain browser there is no protection to apply: the value is kept as it is.
    const plain = new MemoryStore();
    await saveSyncCredentials(credentials, { storage: plain, protector: null });
    assert.deepEqual(JSON.parse(plain.getItem(CREDENTIALS_KEY)!), credentials);
  });
});

describe("markers and the sync decision", () => {
  const at = "2026-05-01T10:00:00.000Z";
  const marker: SyncMarker = { serverRevision: 3, localRevision: 7, localUpdatedAt: at };

  test("markers round-trip; malformed ones read as none", () => {
    const storage = new MemoryStore();
    setSyncMarker("acc", "g", marker, storage);
    assert.deepEqual(getSyncMarker("acc", "g", storage), marker);
    assert.equal(getSyncMarker("acc", "other", storage), null);
    const bad = [
      "not json",
      JSON.stringify({ ...marker, serverRevision: 0 }),
      JSON.stringify({ ...marker, localRevision: -1 }),
      JSON.stringify({ serverRevision: 3, localRevision: 7 }),
    ];
    for (const value of bad) {
      storage.setItem("kivo.sync.marker.v1:acc:g", value);
      assert.equal(getSyncMarker("acc", "g", storage), null, value);
    }
  });

  const cases: [string, { revision: number; updatedAt: string }, number, SyncMarker | null, string][] = [
    ["no marker", { revision: 7, updatedAt: at }, 3, null, "conflict"],
    ["nothing changed", { revision: 7, updatedAt: at }, 3, marker, "unchanged"],
    ["cloud moved", { revision: 7, updatedAt: at }, 4, marker, "download"],
    ["local saved", { revision: 8, updatedAt: "2026-05-02T10:00:00.000Z" }, 3, marker, "upload"],
    ["both moved", { revision: 8, updatedAt: "2026-05-02T10:00:00.000Z" }, 4, marker, "conflict"],
    // A restore or an import restarts revisions: the same number with another document is a change.
    [
      "same revision, other document",
      { revision: 7, updatedAt: "2026-06-01T00:00:00.000Z" },
      3,
      marker,
      "upload",
    ],
    [
      "same revision, other document, cloud moved",
      { revision: 7, updatedAt: "2026-06-01T00:00:00.000Z" },
      4,
      marker,
      "conflict",
    ],
  ];
  for (const [name, local, remote, given, expected] of cases) {
    test(`syncAction: ${name}`, () => {
      assert.equal(syncAction(local, { revision: remote }, given), expected);
    });
  }

  test("assertSyncTarget refuses any save since the snapshot", () => {
    const message =
      "График изменился во время синхронизации. Повтори синхронизацию, чтобы сохранить новые записи.";
    const snapshot = { id: "g", revision: 4 };
    assert.doesNotThrow(() => assertSyncTarget({ id: "g", revision: 4 }, snapshot));
    for (const current of [null, { id: "g", revision: 5 }, { id: "h", revision: 4 }]) {
      assert.throws(() => assertSyncTarget(current, snapshot), { message });
    }
  });
});
