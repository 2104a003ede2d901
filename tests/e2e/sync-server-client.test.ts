// The sync client against the real kivo-sync-server on 127.0.0.1: two devices share one account.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { upsertEvent, validateJournal, type Journal } from "../../src/domain.js";
import {
  createSyncClient,
  parseSyncCredentials,
  syncAction,
  markerFor,
  SyncRequestError,
} from "../../src/sync-client.js";
import { graph, withEvent } from "../support/journals.js";
import { SyncServer, syncServerMissing } from "../support/sync-server.js";

describe("sync client on the real server", { skip: syncServerMissing }, () => {
  let server: SyncServer;
  before(async () => {
    server = await SyncServer.start();
  });
  after(async () => server?.stop());

  const client = () => createSyncClient<Journal>({ baseUrl: server.origin, validate: validateJournal });

  test("one device uploads, the other downloads the same journal; a stale base revision is refused", async () => {
    const credentials = parseSyncCredentials((await server.addAccount()).text);
    const first = client();
    const second = client();
    const journal = withEvent(graph("Общий"), "Первая запись", 5);

    assert.deepEqual(await first.listGraphs(credentials), []);
    assert.equal(await first.readJournal(credentials, journal.id), null);
    const written = await first.writeJournal(credentials, journal, 0);
    assert.equal(written.revision, 1);

    const listed = await second.listGraphs(credentials);
    assert.deepEqual(
      listed.map((entry) => entry.graphId),
      [journal.id],
    );
    const copy = await second.readJournal(credentials, journal.id);
    assert.deepEqual(copy?.journal, journal);
    assert.equal(copy?.revision, 1);

    // Both devices move on from revision 1; the second to write is refused.
    const onSecond = validateJournal(
      upsertEvent(copy!.journal, {
        date: "2026-03-02",
        time: "09:00",
        text: "Со второго",
        delta: 1,
        unit: "points",
      }),
    );
    assert.equal((await second.writeJournal(credentials, onSecond, 1)).revision, 2);
    const onFirst = withEvent(journal, "С первого", -2, "2026-03-03");
    await assert.rejects(first.writeJournal(credentials, onFirst, 1), (error: Error) => {
      assert.ok(error instanceof SyncRequestError);
      assert.equal(error.status, 409);
      assert.equal(error.code, "revision_conflict");
      assert.equal(error.message, "Облачная копия изменилась на другом устройстве.");
      return true;
    });
    // The first device's marker still says revision 1 and it has a local change: a conflict.
    const marker = markerFor({ ...journal, revision: 1 }, 1);
    const cloud = await first.readJournal(credentials, journal.id);
    assert.equal(syncAction({ ...onFirst, revision: 2 }, cloud!, marker), "conflict");
    assert.deepEqual(cloud?.journal, onSecond);
  });

  test("another account's key cannot read the graph, and a revoked pairing file is refused", async () => {
    const owner = await server.addAccount();
    const credentials = parseSyncCredentials(owner.text);
    const journal = graph("Личный");
    await client().writeJournal(credentials, journal, 0);
    const stranger = parseSyncCredentials((await server.addAccount()).text);
    assert.equal(await client().readJournal(stranger, journal.id), null);

    await server.revoke(owner.accountId);
    await assert.rejects(client().listGraphs(credentials), {
      message: "Ключ сопряжения не принят. Импортируй актуальный файл сопряжения.",
    });
  });

  test("a server that is not there gives the connection message", async () => {
    const credentials = parseSyncCredentials((await server.addAccount()).text);
    const nowhere = createSyncClient({ baseUrl: "http://127.0.0.1:9" });
    await assert.rejects(nowhere.listGraphs(credentials), {
      message: "Нет соединения с сервером синхронизации или получен некорректный ответ.",
    });
  });
});
