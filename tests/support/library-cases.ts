// Graph library behaviour, run against every file service kind.
import assert from "node:assert/strict";
import { afterEach, beforeEach, describe, it } from "node:test";
import { upsertEvent, validateJournal, type Journal } from "../../src/domain.js";
import {
  ALREADY_DELETED,
  ALREADY_RESTORED,
  DELETED_CREATE,
  GRAPH_DAMAGED,
  GRAPH_DELETED,
  GRAPH_EXISTS,
  GRAPH_NOT_EMPTY,
  GRAPH_SWITCHED,
  GraphLibrary,
  INVALID_GRAPH,
  RETENTION_MS,
  UNREADABLE_NOTICE,
  graphFileName,
  type GraphSummary,
} from "../../desktop/library.js";
import type { StartResult } from "../../desktop/store.js";
import type { FileHarness, HarnessKind } from "./file-harness.js";
import { graph, stored, withEvent } from "./journals.js";
import { SIZE_LIMIT } from "./memory-files.js";

const DAY_MS = 86_400_000;
const UNKNOWN_VERSION = "Неизвестная версия файла. Нужен файл «Тарво» версии 1 или 2.";
const FLOOR_MESSAGE = "Начальное значение должно быть не меньше 0,01.";

/** Names of the listed graphs, the active one marked with "*", sorted. */
export const listed = (summaries: GraphSummary[]): string[] =>
  summaries.map((summary) => `${summary.name}${summary.active ? "*" : ""}`).sort();

/** A whole second, so that every file system stores the time exactly. */
const secondsAgo = (ms: number): number => Math.floor((Date.now() - ms) / 1000) * 1000;

/** Backups that rotation never removes: the kept versions of trashed graphs. */
export const keptTrashedNames = (names: string[]): string[] =>
  names.filter((name) => /^trashed-.*\.json$/.test(name));

/** A start as the person sees it once its later work has ended: every notice in one text. */
export async function settled(starting: Promise<StartResult>): Promise<StartResult> {
  const { laterNotice, ...start } = await starting;
  const later = await laterNotice;
  if (!later) return start;
  return { ...start, notice: start.notice ? `${start.notice}\n${later}` : later };
}

export function libraryCases(kind: HarnessKind): void {
  describe(`graph library on the ${kind.label}`, { skip: kind.unavailable }, () => {
    let harness: FileHarness;
    beforeEach(async () => {
      harness = await kind.open();
    });
    afterEach(() => harness.close());

    const openLibrary = async () => {
      const library = new GraphLibrary("", validateJournal, harness.files);
      return { library, start: await settled(library.init()) };
    };
    const graphFile = async (journal: Journal) => `graphs/${await graphFileName(journal.id)}`;
    const deletedFile = async (journal: Journal) => `deleted-graphs/${await graphFileName(journal.id)}`;
    /** A library holding the named empty graphs, created in order (the last one current). */
    const libraryWith = async (...names: string[]) => {
      const { library } = await openLibrary();
      const graphs: Journal[] = [];
      for (const name of names) graphs.push(await library.create(graph(name)));
      return { library, graphs };
    };

    it("joins an older data folder that holds only journal.json", async () => {
      const old = { ...withEvent(graph("Old"), "first"), revision: 7 };
      await harness.plant("journal.json", stored(old));
      const { library, start } = await openLibrary();
      assert.deepEqual(start, { journal: old });
      assert.equal(await harness.peek(await graphFile(old)), stored(old));
      assert.deepEqual(await library.list(), [
        { id: old.id, name: "Old", initial: 1000, events: 1, updatedAt: old.updatedAt, active: true },
      ]);
    });

    it("creates an empty graph as current and keeps the previous current in its file", async () => {
      const { library, graphs } = await libraryWith("A");
      const a = await library.save(withEvent(graphs[0] as Journal, "walk"), 1);
      const b = await library.create(graph("B"));
      assert.equal(b.revision, 3);
      assert.equal(await harness.peek(await graphFile(a)), stored(a));
      assert.deepEqual(listed(await library.list()), ["A", "B*"]);
    });

    it("refuses graphs that may not be created and changes nothing", async () => {
      const { library, graphs } = await libraryWith("A", "C");
      const [a, c] = graphs as [Journal, Journal];
      await library.remove(c.id);
      const b = await library.create(graph("B"));
      const refusals = [
        { case: "initial value 0", journal: graph("Zero", 0), message: FLOOR_MESSAGE },
        { case: "deleted id", journal: { ...graph("C"), id: c.id }, message: DELETED_CREATE },
        { case: "current id", journal: { ...graph("B2"), id: b.id }, message: GRAPH_EXISTS },
        { case: "stored id", journal: { ...graph("A2"), id: a.id }, message: GRAPH_EXISTS },
        { case: "an event", journal: withEvent(graph("N"), "x"), message: GRAPH_NOT_EMPTY },
      ];
      for (const refusal of refusals) {
        await assert.rejects(library.create(refusal.journal), { message: refusal.message }, refusal.case);
      }
      assert.equal(library.current, b);
      assert.equal(await harness.peek("journal.json"), stored(b));
    });

    it("opens a stored graph after writing the current one's latest state to its file", async () => {
      const { library, graphs } = await libraryWith("A", "B");
      const [a, b] = graphs as [Journal, Journal];
      await library.open(a.id);
      const edited = await library.save(withEvent(library.current as Journal, "run"), 3);
      const opened = await library.open(b.id);
      assert.equal(await harness.peek(await graphFile(a)), stored(edited));
      assert.equal(opened.id, b.id);
      assert.equal(opened.revision, edited.revision + 1);
      assert.equal(await library.open(b.id), opened);
      assert.deepEqual(listed(await library.list()), ["A", "B*"]);
    });

    it("hands the current role to the smallest stored file name on removal, and to none at the end", async () => {
      const { library, graphs } = await libraryWith("A", "B", "C");
      const [a, b, c] = graphs as [Journal, Journal, Journal];
      const names = new Map([
        [a.id, await graphFileName(a.id)],
        [b.id, await graphFileName(b.id)],
      ]);
      const first = (names.get(a.id) ?? "") < (names.get(b.id) ?? "") ? a : b;
      const afterRemoval = await library.remove(c.id);
      assert.equal(afterRemoval?.id, first.id);
      assert.equal(afterRemoval?.revision, c.revision + 1);
      await library.remove(first.id);
      const last = await library.remove((first === a ? b : a).id);
      assert.equal(last, null);
      assert.equal(library.current, null);
      assert.equal(await harness.peek("journal.json"), undefined);
      assert.deepEqual(await library.list(), []);
      assert.deepEqual(
        (await library.trash()).map((entry) => entry.id),
        [c.id, first.id, (first === a ? b : a).id],
      );
    });

    it("restores a graph deleted 29 days ago and expires one deleted 31 days ago at the next start", async () => {
      const { library, graphs } = await libraryWith("A", "B");
      const [a, b] = graphs as [Journal, Journal];
      await library.remove(a.id);
      const deletedAt = secondsAgo(29 * DAY_MS);
      await harness.setModified(await deletedFile(a), deletedAt);
      assert.deepEqual(await library.trash(), [
        { id: a.id, name: "A", events: 0, expiresAt: new Date(deletedAt + RETENTION_MS).toISOString() },
      ]);
      const restored = await library.restore(a.id);
      assert.equal(restored.revision, b.revision + 1);
      assert.equal(await harness.peek(await deletedFile(a)), undefined);
      assert.deepEqual(listed(await library.list()), ["A*", "B"]);

      await library.remove(a.id);
      const expiredAt = secondsAgo(31 * DAY_MS);
      await harness.setModified(await deletedFile(a), expiredAt);
      const { library: later } = await openLibrary();
      assert.deepEqual(JSON.parse((await harness.peek(await deletedFile(a))) ?? ""), {
        id: a.id,
        expired: true,
        deletedAt: new Date(expiredAt).toISOString(),
      });
      assert.equal(await harness.peek(await graphFile(a)), undefined);
      const tombstone = await harness.peek(await deletedFile(a));
      await harness.setModified(await deletedFile(a), secondsAgo(61 * DAY_MS));
      assert.deepEqual(await later.trash(), []);
      assert.equal(await harness.peek(await deletedFile(a)), tombstone);
      await assert.rejects(later.restore(a.id), { message: UNKNOWN_VERSION });
      await assert.rejects(later.open(a.id), { message: GRAPH_DELETED });
      await assert.rejects(later.create({ ...graph("A"), id: a.id }), { message: DELETED_CREATE });
      assert.deepEqual(listed(await later.list()), ["B*"]);
    });

    it("refuses ordinary saves of deleted, switched or floor-breaking documents; replacing saves pass", async () => {
      const { library, graphs } = await libraryWith("A", "B");
      const [a, b] = graphs as [Journal, Journal];
      await library.remove(a.id);
      const current = library.current as Journal;
      const refusals = [
        { case: "deleted id", journal: a, message: GRAPH_DELETED },
        { case: "another id", journal: graph("Other"), message: GRAPH_SWITCHED },
        { case: "below the floor", journal: withEvent(current, "crash", -1000), message: /ниже 0,01/ },
      ];
      for (const refusal of refusals) {
        await assert.rejects(library.save(refusal.journal, current.revision), { message: refusal.message });
      }
      assert.equal(library.current, current);

      const imported = await library.save(withEvent(a, "back", -1000), current.revision, true);
      assert.equal(imported.id, a.id);
      assert.equal(imported.revision, current.revision + 1);
      assert.equal(await harness.peek(await deletedFile(a)), undefined);
      assert.deepEqual(await library.trash(), []);
      assert.equal(await harness.peek(await graphFile(b)), stored(current));
      assert.deepEqual(listed(await library.list()), ["A*", "B"]);
    });

    it("checks a version that shares its unchanged records with the current one as a whole document", async () => {
      const { library } = await openLibrary();
      const first = await library.create(graph("A"));
      const current = await library.save(withEvent(first, "first"), first.revision);
      const [event] = current.events as [Journal["events"][number]];
      const sharing = (fields: { text: string; delta: number }, id?: string) =>
        upsertEvent(current, { date: "2026-03-02", time: "09:00", unit: "points", ...fields }, undefined, id);
      const refusals = [
        {
          case: "a repeated id",
          journal: sharing({ text: "twin", delta: 1 }, event.id),
          message: "Повторяющийся id",
        },
        { case: "below the floor", journal: sharing({ text: "crash", delta: -2000 }), message: /ниже 0,01/ },
        {
          case: "a broken record",
          journal: sharing({ text: "", delta: 1 }),
          message: "Событие не может быть пустым",
        },
      ];
      for (const refusal of refusals) {
        await assert.rejects(
          library.save(refusal.journal, current.revision),
          { message: refusal.message },
          refusal.case,
        );
      }
      assert.equal(await harness.peek("journal.json"), stored(current));

      const shown = sharing({ text: "second", delta: 5 });
      const saved = await library.save(shown, current.revision);
      assert.equal(shown.revision, current.revision, "the document on screen is left as it was");
      assert.equal(saved.revision, current.revision + 1);
      assert.deepEqual(
        saved.events.map((e) => [e.text, e.delta]),
        [
          ["first", 1],
          ["second", 5],
        ],
      );
      assert.equal(await harness.peek("journal.json"), stored(saved));
    });

    it("reads only files named by a graph id's hash in graphs", async () => {
      const { library, graphs } = await libraryWith("A");
      const stray = graph("Stray");
      const hash = await graphFileName(stray.id);
      await harness.plant("graphs/notes.json", stored(stray));
      await harness.plant(`graphs/${hash}.json.tmp`, stored(stray));
      await harness.plant(`graphs/${hash.toUpperCase().replace(".JSON", ".json")}`, stored(stray));
      await harness.plant(`graphs/${"0".repeat(64)}.json`, "{ broken");
      assert.deepEqual(listed(await library.list()), ["A*"]);
      const { library: later } = await openLibrary();
      assert.deepEqual(listed(await later.list()), ["A*"]);
      assert.equal(later.current?.id, graphs[0]?.id);
    });

    it("hands over at start when the current graph is found deleted", async () => {
      const { graphs } = await libraryWith("A", "B");
      const [a, b] = graphs as [Journal, Journal];
      await harness.plant(await deletedFile(b), stored(b));
      const { library, start } = await openLibrary();
      assert.equal(start.journal?.id, a.id);
      assert.equal(start.journal?.revision, b.revision + 1);
      assert.deepEqual(listed(await library.list()), ["A*"]);
    });

    it("refuses ids that are invalid, already deleted, not deleted or not matching their file", async () => {
      const { library, graphs } = await libraryWith("A", "B", "C");
      const [a, b, c] = graphs as [Journal, Journal, Journal];
      await library.remove(a.id);
      await harness.plant(await graphFile(b), stored({ ...b, id: "someone-else" }));
      const refusals = [
        { case: "empty id", run: () => library.open(""), message: INVALID_GRAPH },
        { case: "101 units", run: () => library.remove("x".repeat(101)), message: INVALID_GRAPH },
        { case: "removed twice", run: () => library.remove(a.id), message: ALREADY_DELETED },
        { case: "restored, not deleted", run: () => library.restore(c.id), message: ALREADY_RESTORED },
        { case: "opened when deleted", run: () => library.open(a.id), message: GRAPH_DELETED },
        { case: "opened with another id inside", run: () => library.open(b.id), message: GRAPH_DAMAGED },
        { case: "removed with another id inside", run: () => library.remove(b.id), message: GRAPH_DAMAGED },
      ];
      for (const refusal of refusals) {
        await assert.rejects(refusal.run(), { message: refusal.message }, refusal.case);
      }
      assert.equal(library.current?.id, c.id);
      assert.equal(library.current?.revision, 3);
    });

    it("keeps the trashed version as a lasting backup when an older export of the graph is imported", async () => {
      const { library, graphs } = await libraryWith("A", "B");
      const [a] = graphs as [Journal, Journal];
      const exported = await library.open(a.id);
      const newer = await library.save(withEvent(exported, "made after the export"), exported.revision);
      await library.remove(a.id);
      const imported = await library.save(exported, (library.current as Journal).revision, true);
      assert.deepEqual([imported.id, imported.events.length], [a.id, 0]);
      assert.deepEqual(await library.trash(), []);
      assert.deepEqual(listed(await library.list()), ["A*", "B"]);
      let latest = imported;
      for (let i = 0; i < 31; i += 1)
        latest = await library.save(withEvent(latest, `save ${i}`), latest.revision);
      const kept = keptTrashedNames(await harness.names("backups"));
      assert.equal(kept.length, 1);
      assert.equal(await harness.peek(`backups/${kept[0]}`), stored(newer));
    });

    it("makes graphs and deleted-graphs again when they were removed while the program ran", async () => {
      const { library, graphs } = await libraryWith("A", "B");
      const b = graphs[1] as Journal;
      await harness.discard("graphs");
      await harness.discard("deleted-graphs");
      await library.create(graph("C"));
      assert.equal(await harness.peek(await graphFile(b)), stored(b));
      await library.remove(b.id);
      assert.equal(await harness.peek(await deletedFile(b)), stored(b));
      assert.deepEqual(
        (await library.trash()).map((entry) => entry.id),
        [b.id],
      );
    });

    const unreadableStarts: { case: string; plant: (current: Journal) => Promise<string> }[] = [
      {
        case: "a file of invalid UTF-8 in deleted-graphs",
        plant: async () => {
          const path = `deleted-graphs/${await graphFileName("undecodable")}`;
          await harness.plant(path, Uint8Array.from([0x7b, 0xff, 0xfe, 0x7d]));
          return path;
        },
      },
      {
        case: "a file over 64 MiB in deleted-graphs",
        plant: async () => {
          const path = `deleted-graphs/${await graphFileName("huge")}`;
          await harness.plant(path, "x".repeat(SIZE_LIMIT + 1));
          return path;
        },
      },
      {
        case: "a folder named like a graph file in deleted-graphs",
        plant: async () => {
          const path = `deleted-graphs/${await graphFileName("folder")}`;
          await harness.plantFolder(path);
          return path;
        },
      },
      {
        case: "a folder named like the current graph's file in graphs",
        plant: async (current) => {
          const path = await graphFile(current);
          await harness.plantFolder(path);
          return path;
        },
      },
      {
        case: "a folder in graphs where an expired graph's copy is to be removed",
        plant: async () => {
          const gone = graph("Gone");
          await harness.plant(await deletedFile(gone), stored(gone));
          await harness.setModified(await deletedFile(gone), secondsAgo(31 * DAY_MS));
          const path = await graphFile(gone);
          await harness.plantFolder(path);
          return path;
        },
      },
    ];
    for (const start of unreadableStarts) {
      it(`starts past ${start.case}, leaves it there and names it in the notice`, async () => {
        const current = withEvent(graph("Current"), "kept");
        await harness.plant("journal.json", stored(current));
        const culprit = await start.plant(current);
        if (culprit.startsWith("deleted-graphs/"))
          await harness.setModified(culprit, secondsAgo(31 * DAY_MS));
        const { library, start: result } = await openLibrary();
        assert.deepEqual(result, { journal: current, notice: `${UNREADABLE_NOTICE}\n${culprit}` });
        const [folder, name] = culprit.split("/") as [string, string];
        assert.ok((await harness.names(folder)).includes(name));
        assert.deepEqual(listed(await library.list()), ["Current*"]);
        assert.equal((await library.save(withEvent(current, "next"), current.revision)).revision, 1);
      });
    }
  });
}
