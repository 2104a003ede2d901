import { test } from "node:test";
import assert from "node:assert/strict";
import { createJournal, upsertEvent, validateJournal, type Journal } from "../../src/domain.js";
import { commit, commitJoined, flushSaves, switchGraph } from "../../src/app/commit.js";
import { createState, type AppState } from "../../src/app/state.js";
import type { DesktopApi } from "../../src/desktop-api.js";

const STALE = "Дневник изменился. Повтори сохранение.";
const DAY = "2024-03-10";

/** A bridge whose save behaves like the store: it checks the revision and bumps it. */
function storeBridge(first: Journal) {
  const saved: Journal[] = [];
  let current = first;
  const bridge = {
    async save(journal: Journal, expected: number) {
      await new Promise((resolve) => setImmediate(resolve));
      if (expected !== current.revision) throw new Error("revision mismatch");
      current = { ...structuredClone(journal), revision: current.revision + 1 };
      saved.push(current);
      return structuredClone(current);
    },
  } as unknown as DesktopApi;
  return { bridge, saved };
}

function startedState(): { state: AppState; saved: Journal[]; journal: Journal } {
  const journal = validateJournal(createJournal("Путь", 1000));
  const { bridge, saved } = storeBridge(journal);
  const state = createState();
  Object.assign(state, { bridge, journal, personal: journal });
  return { state, saved, journal };
}

const withEvent = (journal: Journal, text: string, delta: number) =>
  upsertEvent(journal, { date: DAY, time: "10:00", text, delta });

test("a second whole-document commit built from the same snapshot is refused", async () => {
  const { state, saved, journal } = startedState();
  const first = commit(withEvent(journal, "first", 5), {}, state);
  const second = commit(withEvent(journal, "second", 7), {}, state);
  assert.equal(await first, true);
  await assert.rejects(second, { message: STALE });
  assert.equal(saved.length, 1);
  assert.deepEqual(
    state.journal?.events.map((e) => e.text),
    ["first"],
  );
  assert.equal(state.busy, false);
  assert.equal(state.pendingSaves, 0);
});

test("a whole document built before any other change lands is refused, whatever the change", async () => {
  const changes: [string, (state: AppState, journal: Journal) => Promise<unknown>][] = [
    ["an updater", (state) => commit((latest) => withEvent(latest, "between", 2), {}, state)],
    [
      "a replacing commit",
      (state, journal) => commit(withEvent(journal, "between", 2), { replace: true }, state),
    ],
    [
      "a graph operation",
      (state, journal) => switchGraph(async () => withEvent(journal, "between", 2), {}, state),
    ],
  ];
  for (const [kind, change] of changes) {
    const { state, journal } = startedState();
    const between = change(state, journal);
    const late = commit(withEvent(journal, "late", 5), {}, state);
    await between;
    await assert.rejects(late, { message: STALE }, kind);
    assert.deepEqual(
      state.journal?.events.map((e) => e.text),
      ["between"],
      kind,
    );
    assert.equal(state.busy, false, kind);
  }
});

test("an updater composes with a whole-document commit that landed before it", async () => {
  const { state, saved, journal } = startedState();
  const whole = commit(withEvent(journal, "whole", 5), {}, state);
  const updater = commit((latest) => withEvent(latest, "composed", -2), {}, state);
  assert.equal(state.busy, true);
  await Promise.all([whole, updater]);
  assert.deepEqual(
    saved.map((j) => j.events.map((e) => e.text)),
    [["whole"], ["whole", "composed"]],
  );
  assert.equal(state.journal?.revision, 2);
  assert.equal(state.contentEpoch, 2);
});

test("a commit queued behind a graph switch is refused once the switch lands", async () => {
  const { state, saved, journal } = startedState();
  const other = validateJournal(createJournal("Другой", 50));
  const before = commit(withEvent(journal, "old graph", 1), {}, state);
  const switched = switchGraph(async () => other, {}, state);
  const behind = commit((latest) => withEvent(latest, "late", 1), {}, state);
  assert.equal(await before, true);
  assert.equal(await switched, other);
  await assert.rejects(behind, { message: STALE });
  assert.equal(state.journal, other);
  assert.deepEqual(
    saved.map((j) => j.events.map((e) => e.text)),
    [["old graph"]],
  );
  assert.equal(state.busy, false);
});

test("whole-document commits keep the appearance saved after their snapshot", async () => {
  const { state, saved, journal } = startedState();
  const form = withEvent(journal, "from an open form", 3);
  await commit(
    (latest) => {
      latest.settings.theme = "light";
      latest.settings.appearance = { palette: "green" };
      return latest;
    },
    {},
    state,
  );
  await commit(form, {}, state);
  const stored = saved.at(-1);
  assert.equal(stored?.settings.theme, "light");
  assert.deepEqual(stored?.settings.appearance, { palette: "green" });
  assert.equal(stored?.events.length, 1);
});

test("a replacing commit may change appearance and skips the price floor", async () => {
  const { state, saved, journal } = startedState();
  const imported = structuredClone(journal);
  imported.settings.theme = "light";
  imported.settings.initial = 0;
  await commit(imported, { replace: true }, state);
  assert.equal(saved.at(-1)?.settings.theme, "light");
  await assert.rejects(
    commit((latest) => ({ ...latest, settings: { ...latest.settings, initial: -1 } }), {}, state),
    { message: "Начальное значение должно быть не меньше 0,01." },
  );
});

test("failures leave the journal as it was and do not block the queue", async () => {
  const { state, saved, journal } = startedState();
  const cases: [string, Journal | ((j: Journal) => Journal), string | RegExp][] = [
    ["blank event", (j) => withEvent(j, "   ", 1), "Событие не может быть пустым"],
    ["below the floor", (j) => withEvent(j, "crash", -2000), /ниже 0,01/],
  ];
  for (const [name, next, message] of cases) {
    const failing = commit(next, {}, state);
    await assert.rejects(failing, { message }, name);
    assert.equal(state.journal, journal, name);
  }
  await commit((j) => withEvent(j, "fine", 1), {}, state);
  assert.equal(saved.length, 1);
  assert.equal(state.busy, false);
});

test("commits in the demo never reach the bridge", async () => {
  const { state, saved, journal } = startedState();
  const demoJournal = validateJournal(createJournal("Демо", 100));
  Object.assign(state, { demo: true, journal: demoJournal, personal: journal });
  await commit((j) => withEvent(j, "demo entry", 1), {}, state);
  assert.equal(saved.length, 0);
  assert.equal(state.journal?.events.length, 1);
  assert.equal(state.personal, journal);
});

test("flushing waits for commits queued while it waits", async () => {
  const { state, saved } = startedState();
  void commit((j) => withEvent(j, "one", 1), {}, state);
  const flushed = flushSaves(state).then(() => saved.length);
  void commit((j) => withEvent(j, "two", 1), {}, state);
  assert.equal(await flushed, 2);
});

/** A store bridge whose saves wait until released, to press while one runs. */
function slowState(): { state: AppState; saved: Journal[]; release: () => void } {
  const { state, saved } = startedState();
  const gates: (() => void)[] = [];
  const store = state.bridge!;
  state.bridge = {
    async save(journal: Journal, expected: number, replace: boolean) {
      await new Promise<void>((resolve) => gates.push(resolve));
      return store.save(journal, expected, replace);
    },
  } as unknown as DesktopApi;
  const release = () => gates.splice(0).forEach((open) => open());
  return { state, saved, release };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

test("presses during a running save join one next save: all stored, in order, fewer saves", async () => {
  const { state, saved, release } = slowState();
  const press = (text: string) => commitJoined((latest) => withEvent(latest, text, 1), state);
  const presses = [press("p1")];
  await settle();
  presses.push(press("p2"), press("p3"), press("p4"));
  while (state.pendingSaves > 0) {
    release();
    await settle();
  }
  assert.deepEqual(await Promise.all(presses), [true, true, true, true]);
  assert.equal(saved.length, 2);
  assert.deepEqual(
    saved.map((journal) => journal.events.map((e) => e.text)),
    [["p1"], ["p1", "p2", "p3", "p4"]],
  );
  assert.deepEqual(
    state.journal?.events.map((e) => [e.text, e.order]),
    [
      ["p1", 0],
      ["p2", 1],
      ["p3", 2],
      ["p4", 3],
    ],
  );
  assert.equal(state.pendingSaves, 0);
});

test("a failed joined save rejects every press in it and leaves the stored journal shown", async () => {
  const { state, saved, release } = slowState();
  const press = (text: string, delta: number) =>
    commitJoined((latest) => withEvent(latest, text, delta), state);
  const first = press("kept", 1);
  await settle();
  // Below the price floor: the second save as a whole is refused, both its presses reported.
  const joined = Promise.allSettled([press("p2", 1), press("p3", -1e7)]);
  while (state.pendingSaves > 0) {
    release();
    await settle();
  }
  assert.equal(await first, true);
  assert.deepEqual(
    (await joined).map((result) => result.status),
    ["rejected", "rejected"],
  );
  assert.deepEqual(
    saved.map((journal) => journal.events.map((e) => e.text)),
    [["kept"]],
  );
  assert.deepEqual(
    state.journal?.events.map((e) => e.text),
    ["kept"],
  );
});
