// Random documents, valid and broken: validation never touches its input, and whatever it accepts
// validates again to the same serialised text.
import assert from "node:assert/strict";
import { test } from "node:test";
import { validateJournal } from "../../src/domain.js";
import { day, doc, event } from "../support/journal-fixtures.js";

function generator(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T>(items: readonly T[]): T => items[int(items.length)]!;
  return { next, int, pick };
}

const ODD_VALUES = [
  null,
  0,
  -1,
  1.005,
  "",
  " ",
  "x",
  "12:00",
  "2024-02-30",
  true,
  [],
  {},
  1e16,
  "2024-01-01T00:00Z",
];

function randomDocument(seed: number): unknown {
  const r = generator(seed);
  const base = doc();
  const dates = ["2024-01-01", "2024-01-02", "2024-03-15", "1999-12-31"];
  base.events = Array.from({ length: r.int(12) }, (_, i) =>
    event({
      id: `e${i}`,
      date: r.pick(dates),
      order: r.int(4),
      delta: r.pick([1, -2.5, 10, 0.01, -99]),
      unit: r.pick(["points", "percent", undefined]),
      time: r.pick(["00:00", "23:59", "12:00", undefined]),
      deletedAt: r.next() < 0.2 ? "2024-05-01T00:00:00.000Z" : null,
      ...(r.next() < 0.2 ? { extra: { nested: [r.int(9)] } } : {}),
    }),
  );
  base.days = Array.from({ length: r.int(4) }, (_, i) => day({ id: `d${i}`, date: r.pick(dates) }));
  const document: Record<string, unknown> = { ...base, schemaVersion: r.pick([1, 2, 2, 2]) };
  if (r.next() < 0.3) document.unknownTopLevel = { a: 1 };
  if (r.next() < 0.5) delete (base.settings as Record<string, unknown>).interpolate;
  for (let i = r.int(3); i > 0; i--) mutate(document, r);
  return document;
}

function mutate(document: Record<string, unknown>, r: ReturnType<typeof generator>): void {
  const records = (key: string) => (Array.isArray(document[key]) ? (document[key] as unknown[]) : []);
  const containers = [document, document.settings, ...records("events"), ...records("days")].filter(
    (value): value is Record<string, unknown> => typeof value === "object" && value !== null,
  );
  const target = r.pick(containers);
  const keys = Object.keys(target);
  if (keys.length === 0) return;
  target[r.pick(keys)] = r.pick(ODD_VALUES);
}

test("validation never changes its input and accepted documents re-validate identically", () => {
  let accepted = 0;
  for (let seed = 1; seed <= 400; seed++) {
    const input = randomDocument(seed);
    const before = JSON.stringify(input);
    let out: unknown;
    try {
      out = validateJournal(input);
    } catch (error) {
      assert.equal(JSON.stringify(input), before, `seed ${seed}: input changed on refusal`);
      assert.ok(error instanceof Error && error.message.length > 0);
      continue;
    }
    accepted++;
    assert.equal(JSON.stringify(input), before, `seed ${seed}: input changed`);
    const serialised = JSON.stringify(out);
    assert.equal(JSON.stringify(validateJournal(JSON.parse(serialised))), serialised, `seed ${seed}`);
  }
  // Both branches must be exercised for the property to mean anything.
  assert.ok(accepted > 40 && accepted < 360, `accepted ${accepted} of 400`);
});
