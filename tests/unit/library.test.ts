import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { validateJournal, type Journal } from "../../src/domain.js";
import { createFileClient } from "../../src/norda-files.js";
import { GraphLibrary, UNREADABLE_NOTICE, graphFileName } from "../../desktop/library.js";
import { MemoryFileService, hostRounds } from "../support/memory-files.js";
import { memoryKind } from "../support/file-harness.js";
import { graph, stored, withEvent } from "../support/journals.js";
import { keptTrashedNames, libraryCases, listed, settled } from "../support/library-cases.js";

libraryCases(memoryKind);

describe("graph library on the in-memory file service", () => {
  const openLibrary = async (service = new MemoryFileService()) => {
    const library = new GraphLibrary("", validateJournal, createFileClient(service.invoke));
    return { service, library, start: await settled(library.init()) };
  };

  it("names graph files by the SHA-256 of the id's UTF-8 bytes", async () => {
    const cases = [
      { id: "abc", name: "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json" },
      { id: "é", name: "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c.json" },
    ];
    for (const { id, name } of cases) assert.equal(await graphFileName(id), name);
  });

  it("reaches the first screen in one round of host calls and refreshes the graph's copy after it", async () => {
    const service = new MemoryFileService();
    const current = withEvent(graph("Returning"), "kept");
    service.plant("journal.json", stored(current));
    const copy = `graphs/${await graphFileName(current.id)}.tmp`;
    let calls = 0;
    let callsBeforeStart = -1;
    const rounds = await hostRounds(service.invoke, async (invoke) => {
      const library = new GraphLibrary(
        "",
        validateJournal,
        createFileClient((command, args) => {
          calls++;
          return invoke(command, args);
        }),
      );
      const start = await library.init();
      callsBeforeStart = calls;
      assert.equal(await start.laterNotice, undefined);
    });
    assert.deepEqual(rounds, [
      ["list deleted-graphs", "mkdir backups", "mkdir deleted-graphs", "mkdir graphs", "read journal.json"],
      [`write ${copy}`],
      [`rename ${copy}`],
    ]);
    assert.equal(callsBeforeStart, 5);
    assert.equal(service.peek(copy.slice(0, -4)), stored(current));
  });

  it("lets list wait for the operations queued before it", async () => {
    const { library } = await openLibrary();
    const created = library.create(graph("Queued"));
    assert.deepEqual(listed(await library.list()), ["Queued*"]);
    await created;
  });

  it("starts when expiring deletions cannot read a file time, and names the file", async () => {
    const service = new MemoryFileService();
    const gone = graph("Gone");
    const path = `deleted-graphs/${await graphFileName(gone.id)}`;
    service.plant(path, stored(gone));
    service.failNext("stat", /^deleted-graphs\//);
    const { start, library } = await openLibrary(service);
    assert.deepEqual(start, { journal: null, notice: `${UNREADABLE_NOTICE}\n${path}` });
    assert.equal(service.peek(path), stored(gone));
    assert.deepEqual(
      (await library.trash()).map((entry) => entry.id),
      [gone.id],
    );
  });

  describe("an import of a trashed graph that fails at one step loses no version", () => {
    const steps: [string, string, (a: string, b: string) => string][] = [
      ["keeping the trashed version", "copy", (a) => `deleted-graphs/${a}`],
      ["writing the import's graph file", "write", (a) => `graphs/${a}.tmp`],
      ["renaming the import's graph file", "rename", (a) => `graphs/${a}.tmp`],
      ["removing the trash file", "remove", (a) => `deleted-graphs/${a}`],
      ["writing the current graph's file", "write", (_, b) => `graphs/${b}.tmp`],
      ["renaming the current graph's file", "rename", (_, b) => `graphs/${b}.tmp`],
      ["backing up journal.json", "copy", () => "journal.json"],
      ["writing journal.json", "write", () => "journal.json.tmp"],
      ["renaming journal.json", "rename", () => "journal.json.tmp"],
    ];
    for (const [step, op, file] of steps) {
      it(`when ${step} fails`, async () => {
        const { service, library } = await openLibrary();
        const a = await library.create(graph("A"));
        const b = await library.create(graph("B"));
        const exported = await library.open(a.id);
        const newer = await library.save(withEvent(exported, "made after the export"), exported.revision);
        await library.remove(a.id);
        const [aName, bName] = [await graphFileName(a.id), await graphFileName(b.id)];
        service.failNext(op, file(aName, bName));
        const before = library.current as Journal;
        const outcome = await library.save(exported, before.revision, true).then(
          () => "imported",
          (error: Error) => error.message,
        );
        assert.ok(["imported", "Input/output error"].includes(outcome), outcome);

        const lasting = [
          `deleted-graphs/${aName}`,
          ...keptTrashedNames(service.names("backups")).map((n) => `backups/${n}`),
        ];
        assert.ok(
          lasting.some((path) => service.peek(path) === stored(newer)),
          "the trashed version is kept",
        );
        const inTrash = (await library.trash()).some((entry) => entry.id === a.id);
        const inLibrary = (await library.list()).some((summary) => summary.id === a.id);
        assert.ok(inTrash !== inLibrary, "the graph is either in the trash or in the library");
        const current = library.current as Journal;
        assert.equal(current.id, outcome === "imported" ? a.id : b.id);

        const { library: restarted } = await openLibrary(service);
        assert.equal(restarted.current?.id, current.id, "a restart keeps the current graph");
        const next = await restarted.save(withEvent(current, "after"), current.revision);
        assert.equal(next.revision, current.revision + 1);
      });
    }
  });

  it("keeps the current graph when writing the previous one's file fails during open", async () => {
    const { service, library } = await openLibrary();
    const a = await library.create(graph("A"));
    const b = await library.create(graph("B"));
    service.failNext("rename", `graphs/${await graphFileName(b.id)}.tmp`);
    await assert.rejects(library.open(a.id), { message: "Input/output error" });
    assert.equal(library.current, b);
    assert.equal(service.peek("journal.json"), stored(b));
    assert.equal((await library.open(a.id)).revision, 3);
  });
});
