import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { validateJournal } from "../../src/domain.js";
import { createFileClient } from "../../src/norda-files.js";
import { GraphLibrary, graphFileName } from "../../desktop/library.js";
import { MemoryFileService } from "../support/memory-files.js";
import { memoryKind } from "../support/file-harness.js";
import { graph, stored } from "../support/journals.js";
import { libraryCases, listed } from "../support/library-cases.js";

libraryCases(memoryKind);

describe("graph library on the in-memory file service", () => {
  const openLibrary = async (service = new MemoryFileService()) => {
    const library = new GraphLibrary("", validateJournal, createFileClient(service.invoke));
    return { service, library, start: await library.init() };
  };

  it("names graph files by the SHA-256 of the id's UTF-8 bytes", async () => {
    const cases = [
      { id: "abc", name: "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json" },
      { id: "é", name: "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c.json" },
    ];
    for (const { id, name } of cases) assert.equal(await graphFileName(id), name);
  });

  it("lets list wait for the operations queued before it", async () => {
    const { library } = await openLibrary();
    const created = library.create(graph("Queued"));
    assert.deepEqual(listed(await library.list()), ["Queued*"]);
    await created;
  });

  it("fails the start with the host's message when expiring deletions cannot read a file time", async () => {
    const service = new MemoryFileService();
    const gone = graph("Gone");
    service.plant(`deleted-graphs/${await graphFileName(gone.id)}`, stored(gone));
    service.failNext("stat", /^deleted-graphs\//);
    await assert.rejects(openLibrary(service), { message: "Input/output error" });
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
