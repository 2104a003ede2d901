// Journal store behaviour, run against every file service kind.
import assert from "node:assert/strict";
import { afterEach, beforeEach, describe, it } from "node:test";
import { validateJournal, type Journal } from "../../src/domain.js";
import {
  BLOCKED_NOTICE,
  BLOCKED_SAVE,
  JournalStore,
  RESTORED_NOTICE,
  STALE_REVISION,
} from "../../desktop/store.js";
import type { FileHarness, HarnessKind } from "./file-harness.js";
import { graph, journalOfLength, stored, withEvent } from "./journals.js";

const BACKUP_NAME = /^\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z-(\d+)\.json$/;
const DAMAGED_NAME = /^damaged-\d+\.json$/;

const pad = (n: number): string => String(n).padStart(2, "0");

export function revisionOfBackup(name: string): number {
  const match = BACKUP_NAME.exec(name);
  assert.ok(match, `backup name ${name}`);
  return Number(match[1]);
}

export async function damagedCopies(harness: FileHarness): Promise<string[]> {
  const names = (await harness.names("")).filter((name) => DAMAGED_NAME.test(name));
  return Promise.all(names.map(async (name) => (await harness.peek(name)) ?? ""));
}

/** Saves `count` revisions of one graph, each with one more event. */
export async function saveRevisions(
  store: JournalStore,
  count: number,
  start = graph("A"),
): Promise<Journal> {
  let document = start;
  for (let i = 0; i < count; i += 1) {
    document = await store.save(withEvent(document, `event ${i}`), store.current?.revision ?? 0);
  }
  return document;
}

export function storeCases(kind: HarnessKind): void {
  describe(`journal store on the ${kind.label}`, { skip: kind.unavailable }, () => {
    let harness: FileHarness;
    beforeEach(async () => {
      harness = await kind.open();
    });
    afterEach(() => harness.close());

    const openStore = async () => {
      const store = new JournalStore("", validateJournal, harness.files);
      return { store, start: await store.init() };
    };

    it("starts empty, writes revision 1 without a backup, and reads it back at the next start", async () => {
      const { store, start } = await openStore();
      assert.deepEqual(start, { journal: null });
      const saved = await store.save(graph("A"), 0);
      assert.equal(saved.revision, 1);
      assert.equal(await harness.peek("journal.json"), stored(saved));
      assert.equal(await harness.peek("journal.json.tmp"), undefined);
      assert.deepEqual(await harness.names("backups"), []);
      assert.deepEqual((await openStore()).start, { journal: saved });
    });

    it("stores a journal too large for one message to the host whole, and reads it back", async () => {
      const { store } = await openStore();
      // Parts of the text are closed after 1 000 000 characters.
      const saved = await store.save(journalOfLength(2_500_000, "ж"), 0);
      assert.equal(await harness.peek("journal.json"), stored(saved));
      assert.deepEqual((await openStore()).start, { journal: saved });
    });

    it("backs up the previous state under its stamp and revision", async () => {
      const { store } = await openStore();
      const first = await store.save(graph("A"), 0);
      const before = Date.now();
      const second = await store.save(withEvent(first, "walk"), 1);
      const [name, ...rest] = await harness.names("backups");
      assert.equal(rest.length, 0);
      assert.equal(revisionOfBackup(name ?? ""), 1);
      assert.equal(await harness.peek(`backups/${name}`), stored(first));
      assert.equal(second.revision, 2);
      assert.ok(Date.parse(second.updatedAt) >= before - 1);
    });

    it("refuses a stale expected revision and ignores the revision the document carries", async () => {
      const { store } = await openStore();
      const latest = await saveRevisions(store, 5);
      const file = await harness.peek("journal.json");
      for (const expected of [4, 6, 0]) {
        await assert.rejects(store.save(withEvent(latest, "late"), expected), { message: STALE_REVISION });
      }
      assert.equal(await harness.peek("journal.json"), file);
      assert.equal((await harness.names("backups")).length, 4);
      const saved = await store.save({ ...latest, revision: 99 }, 5);
      assert.equal(saved.revision, 6);
    });

    it("refuses an invalid document with the validator's message and writes nothing", async () => {
      const { store } = await openStore();
      const latest = await saveRevisions(store, 1);
      const broken = { ...latest, settings: { ...latest.settings, name: " " } };
      await assert.rejects(store.save(broken, 1), { message: "Нужно название графика" });
      assert.equal(await harness.peek("journal.json"), stored(latest));
    });

    it("keeps the backups of the 30 highest revisions, leaving other files alone", async () => {
      await harness.plant("backups/notes.json.bak", "unrelated");
      const { store } = await openStore();
      await saveRevisions(store, 32);
      const names = (await harness.names("backups")).filter((name) => name.endsWith(".json")).sort();
      assert.deepEqual(
        names.map(revisionOfBackup),
        Array.from({ length: 30 }, (_, i) => i + 2),
      );
      assert.equal(await harness.peek("backups/notes.json.bak"), "unrelated");
    });

    const rotations = [
      {
        case: "after the clock was set back, the newest backups bear the oldest stamps",
        stored: 31,
        planted: Array.from({ length: 30 }, (_, i) => `2099-01-${pad(i + 1)}T00-00-00-000Z-${i + 1}.json`),
        kept: Array.from({ length: 30 }, (_, i) => i + 2),
      },
      {
        case: "after a restore from an older backup, the one just written has the lowest revision",
        stored: 5,
        planted: Array.from({ length: 30 }, (_, i) => `2020-01-01T00-00-${pad(i)}-000Z-${i + 10}.json`),
        kept: [5, ...Array.from({ length: 30 }, (_, i) => i + 10)],
      },
    ];
    for (const rotation of rotations) {
      it(`rotates by revision and keeps the backup just written ${rotation.case}`, async () => {
        const start = { ...withEvent(graph("A"), "kept"), revision: rotation.stored };
        await harness.plant("journal.json", stored(start));
        for (const name of rotation.planted) await harness.plant(`backups/${name}`, stored(graph("Old")));
        const { store } = await openStore();
        await store.save(withEvent(start, "next"), rotation.stored);
        const names = await harness.names("backups");
        assert.deepEqual(
          names.map(revisionOfBackup).sort((a, b) => a - b),
          rotation.kept,
        );
        const written = names.find((name) => revisionOfBackup(name) === rotation.stored);
        assert.equal(await harness.peek(`backups/${written}`), stored(start));
      });
    }

    it("makes the backups folder again when it was removed while the program ran", async () => {
      const { store } = await openStore();
      const second = await saveRevisions(store, 2);
      await harness.discard("backups");
      const third = await store.save(withEvent(second, "after the removal"), 2);
      assert.equal(third.revision, 3);
      const [name, ...rest] = await harness.names("backups");
      assert.deepEqual([revisionOfBackup(name ?? ""), rest], [2, []]);
      assert.equal(await harness.peek(`backups/${name}`), stored(second));
      assert.equal((await store.save(withEvent(third, "and on"), 3)).revision, 4);
    });

    const damagedStarts = [
      { case: "text that is not JSON", damaged: "{ not json", backups: ["ok", "ok", "ok"], restored: 2 },
      {
        case: "backups whose stamps run backwards after the clock was set back",
        damaged: "{",
        backups: ["ok", "ok", "ok"],
        days: [3, 2, 1],
        restored: 2,
      },
      {
        case: "a newest backup that is damaged too",
        damaged: "{",
        backups: ["ok", "ok", "bad"],
        restored: 1,
      },
      {
        case: "a document that fails validation",
        damaged: JSON.stringify({ schemaVersion: 7 }),
        backups: ["ok", "bad", "ok"],
        restored: 2,
      },
    ];
    for (const start of damagedStarts) {
      it(`recovers from ${start.case} with the newest valid backup and keeps the damaged copy`, async () => {
        const versions = start.backups.map((_, i) => withEvent(graph(`G${i}`), `event ${i}`));
        await harness.plant("journal.json", start.damaged);
        for (const [i, state] of start.backups.entries()) {
          const text = state === "ok" ? stored(versions[i] as Journal) : "{ damaged";
          const day = start.days?.[i] ?? i + 1;
          await harness.plant(`backups/2026-01-0${day}T08-00-00-000Z-${i + 1}.json`, text);
        }
        const { store, start: result } = await openStore();
        const expected = versions[start.restored];
        assert.deepEqual(result, { journal: expected, notice: RESTORED_NOTICE });
        assert.equal(await harness.peek("journal.json"), stored(expected as Journal));
        assert.deepEqual(await damagedCopies(harness), [start.damaged]);
        const saved = await store.save(withEvent(expected as Journal, "after"), expected?.revision ?? -1);
        assert.equal(saved.revision, (expected?.revision ?? 0) + 1);
      });
    }

    it("blocks when no backup is usable, until a replacing save copies the damaged file away", async () => {
      await harness.plant("journal.json", "garbage");
      await harness.plant("backups/2026-01-01T08-00-00-000Z-4.json", "{}");
      const { store, start } = await openStore();
      assert.deepEqual(start, { journal: null, blocked: true, notice: BLOCKED_NOTICE });
      await assert.rejects(store.save(graph("A"), 0), { message: BLOCKED_SAVE });
      assert.equal(await harness.peek("journal.json"), "garbage");
      assert.deepEqual(await damagedCopies(harness), []);

      const imported = await store.save(graph("Imported"), 0, true);
      assert.equal(imported.revision, 1);
      assert.equal(store.blocked, false);
      assert.deepEqual(await damagedCopies(harness), ["garbage"]);
      assert.equal(await harness.peek("journal.json"), stored(imported));
      assert.equal((await store.save(withEvent(imported, "next"), 1)).revision, 2);
    });
  });
}
