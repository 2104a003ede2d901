import { test } from "node:test";
import assert from "node:assert/strict";
import type { GraphSummary, TrashEntry } from "../../src/desktop-api.js";
import { importTarget, type ImportTarget } from "../../src/import-target.js";

const graph = (id: string, name: string, active: boolean): GraphSummary => ({
  id,
  name,
  initial: 100,
  events: 0,
  updatedAt: "2026-01-01T00:00:00.000Z",
  active,
});
const trashed: TrashEntry = { id: "t", name: "Удалённый", events: 2, expiresAt: "2026-02-01T00:00:00.000Z" };
const library = [graph("a", "Альфа", false), graph("b", "Бета", true)];

test("the graph an imported id replaces: the open one, another stored one, a trashed one or none", () => {
  const cases: [string, GraphSummary[], ImportTarget][] = [
    ["b", library, { kind: "current", name: "Бета" }],
    ["a", library, { kind: "stored", name: "Альфа", current: "Бета" }],
    ["t", library, { kind: "trashed", name: "Удалённый", current: "Бета" }],
    ["new", library, { kind: "new", current: "Бета" }],
    ["new", [], { kind: "new", current: null }],
  ];
  for (const [id, graphs, expected] of cases)
    assert.deepEqual(importTarget(id, graphs, [trashed]), expected, id);
});
