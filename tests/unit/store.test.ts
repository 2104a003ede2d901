import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { validateJournal, type Journal } from "../../src/domain.js";
import { createFileClient, DISK_FULL } from "../../src/norda-files.js";
import { BLOCKED_NOTICE, JournalStore } from "../../desktop/store.js";
import { MemoryFileService, SIZE_LIMIT } from "../support/memory-files.js";
import { memoryKind } from "../support/file-harness.js";
import { graph, journalOfLength, stored, withEvent } from "../support/journals.js";
import { saveRevisions, storeCases } from "../support/store-cases.js";

storeCases(memoryKind);

async function openStore(service = new MemoryFileService()) {
  const store = new JournalStore("", validateJournal, createFileClient(service.invoke));
  return { service, store, start: await store.init() };
}

/** A little over the file service's size limit. */
const oversized = (): Journal => journalOfLength(SIZE_LIMIT);
/** Sent to the host in more than one part. */
const MULTI_PART = 3_000_000;

describe("journal store failures on the in-memory file service", () => {
  const failingSteps = [
    { step: "the backup copy", op: "copy", file: "journal.json", bytes: 0 },
    { step: "the temporary write", op: "write", file: "journal.json.tmp", bytes: 0 },
    { step: "a later part of the temporary file", op: "append", file: "journal.json.tmp", bytes: MULTI_PART },
    { step: "the rename over journal.json", op: "rename", file: "journal.json.tmp", bytes: 0 },
  ];
  for (const { step, op, file, bytes } of failingSteps) {
    it(`leaves journal.json and the current document as they were when ${step} fails`, async () => {
      const { service, store } = await openStore();
      const first = await saveRevisions(store, 1, journalOfLength(bytes));
      service.failNext(op, file);
      await assert.rejects(store.save(withEvent(first, "lost"), 1), { message: "Input/output error" });
      assert.equal(store.current, first);
      assert.equal(service.peek("journal.json"), stored(first));
      assert.equal((await store.save(withEvent(first, "kept"), 1)).revision, 2);
    });
  }

  it("writes the next backup from the document when journal.json may hold an unacknowledged write", async () => {
    const { service, store } = await openStore();
    const first = await saveRevisions(store, 1);
    service.failNext("rename", "journal.json.tmp");
    await assert.rejects(store.save(withEvent(first, "half done"), 1));
    service.plant("journal.json", stored({ ...withEvent(first, "half done"), revision: 2 }));
    await store.save(withEvent(first, "next"), 1);
    const backups = service.names("backups").map((name) => service.peek(`backups/${name}`));
    assert.deepEqual(backups, [stored(first), stored(first)]);
  });

  it("keeps a save that succeeded when rotating the backups fails", async () => {
    const { service, store } = await openStore();
    await saveRevisions(store, 31);
    service.failNext("remove", /^backups\//);
    service.failNext("list", "backups");
    const latest = await saveRevisions(store, 2, store.current ?? undefined);
    assert.equal(latest.revision, 33);
    assert.equal(service.names("backups").length, 31);
    await saveRevisions(store, 1, latest);
    assert.equal(service.names("backups").length, 30);
  });

  it("runs saves in call order, and a failed save does not hold up the next", async () => {
    const { store } = await openStore();
    const a = graph("A");
    const results = await Promise.allSettled([
      store.save(a, 0),
      store.save(withEvent(a, "one"), 1),
      store.save(withEvent(a, "stale"), 1),
      store.save(withEvent(a, "two"), 2),
    ]);
    assert.deepEqual(
      results.map((result) => (result.status === "fulfilled" ? result.value.revision : "refused")),
      [1, 2, "refused", 3],
    );
  });

  it("refuses a document above the size limit and keeps the stored one", async () => {
    const { service, store } = await openStore();
    const first = await saveRevisions(store, 1);
    await assert.rejects(store.save(oversized(), 1), { message: "Файл слишком большой" });
    assert.equal(store.current, first);
    assert.equal(service.peek("journal.json"), stored(first));
  });

  it("treats a journal.json above the size limit as damaged and, unable to copy it aside, keeps it", async () => {
    const service = new MemoryFileService();
    service.plant("journal.json", "x".repeat(SIZE_LIMIT + 1));
    service.plant("backups/2026-01-01T08-00-00-000Z-3.json", stored(graph("Saved")));
    const { start } = await openStore(service);
    assert.deepEqual(start, { journal: null, blocked: true, notice: BLOCKED_NOTICE });
    assert.equal(service.peek("journal.json")?.length, SIZE_LIMIT + 1);
  });

  it("names backups of saves within one millisecond in the order of the saves", async () => {
    const { service, store } = await openStore();
    await saveRevisions(store, 12);
    const names = service.names("backups").sort();
    assert.deepEqual(
      names.map((name) => Number(/-(\d+)\.json$/.exec(name)?.[1])),
      Array.from({ length: 11 }, (_, i) => i + 1),
    );
  });
});

describe("journal store on a full disk", () => {
  const TRASHED = `backups/trashed-2026-01-01T00-00-00-000Z-${"a".repeat(64)}.json`;
  const trashedText = stored(graph("Trashed"));
  const revisionsIn = (service: MemoryFileService): number[] =>
    service
      .names("backups")
      .filter((name) => !name.startsWith("trashed-"))
      .map((name) => Number(/-(\d+)\.json$/.exec(name)?.[1]))
      .sort((a, b) => a - b);

  /** 31 saves: backups of revisions 1 to 30, and a kept trashed version. */
  async function fullStore() {
    const opened = await openStore();
    const last = await saveRevisions(opened.store, 31);
    opened.service.plant(TRASHED, trashedText);
    return { ...opened, last };
  }

  it("frees the older half of the old backups for a save, keeping the newest and the trashed version", async () => {
    const { service, store, last } = await fullStore();
    service.capacity = service.usedBytes() + 10;
    const saved = await store.save(withEvent(last, "on a full disk"), 31);
    assert.equal(saved.revision, 32);
    assert.equal(service.peek("journal.json"), stored(saved));
    // Newest first the old backups are 30..1; the newest stays and the older half of 29..1 goes.
    assert.deepEqual(
      revisionsIn(service),
      Array.from({ length: 16 }, (_, i) => i + 16),
    );
    assert.equal(service.peek(TRASHED), trashedText);
  });

  it("refuses with the full-disk message and keeps journal.json when no room can be made", async () => {
    const { service, store, last } = await fullStore();
    const before = service.peek("journal.json");
    service.capacity = 0;
    await assert.rejects(store.save(withEvent(last, "no room"), 31), { message: DISK_FULL, code: "ENOSPC" });
    assert.equal(store.current, last);
    assert.equal(service.peek("journal.json"), before);
    assert.deepEqual(revisionsIn(service), [30]);
    assert.equal(service.peek(TRASHED), trashedText);
    service.capacity = Infinity;
    assert.equal((await store.save(withEvent(last, "room again"), 31)).revision, 32);
  });
});
