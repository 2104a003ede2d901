import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { serializeInParts } from "../../desktop/journal-text.js";
import { graph, withEvent } from "../support/journals.js";

const withDays = { ...withEvent(withEvent(graph("A"), "one"), "two"), days: [{ id: "d", note: 'ж\n"' }] };

describe("a stored document's text in parts", () => {
  const documents = [
    { case: "a graph without records", document: graph("Empty") },
    { case: "events and days over several slices and parts", document: withDays },
    {
      case: "lists in another order, a nested field of the same name, fields JSON leaves out",
      document: {
        days: [1, undefined, [2, { a: [] }]],
        settings: { events: [] },
        skip: undefined,
        events: [{}],
      },
    },
    { case: "a list that is not an array, and a value that is not an object", document: { events: "none" } },
    { case: "a list of its own at the top", document: [{ events: [1] }] },
    { case: "text alone", document: "events" },
  ];
  for (const { case: name, document } of documents) {
    it(`is exactly the two-space JSON of ${name}`, async () => {
      const parts = await serializeInParts(document, { sliceRecords: 1, partChars: 40 });
      assert.equal(parts.join(""), JSON.stringify(document, null, 2));
    });
  }

  it("closes a part once it reaches its size, and sends a small document as one part", async () => {
    const parts = await serializeInParts(withDays, { sliceRecords: 1, partChars: 200 });
    assert.ok(parts.length > 1);
    assert.ok(parts.slice(0, -1).every((part) => part.length >= 200));
    const small = graph("A");
    assert.deepEqual(await serializeInParts(small), [JSON.stringify(small, null, 2)]);
  });

  it("lets other tasks run between slices of a long list", async () => {
    const events = Array.from({ length: 3 }, (_, i) => ({ i }));
    let ranBetween = false;
    setImmediate(() => (ranBetween = true));
    const parts = serializeInParts({ events }, { sliceRecords: 1, partChars: 1000 });
    assert.equal(ranBetween, false);
    assert.equal((await parts).join(""), JSON.stringify({ events }, null, 2));
    assert.equal(ranBetween, true);
  });
});
