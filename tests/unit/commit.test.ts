import { test } from "node:test";
import assert from "node:assert/strict";
import { createJournal, upsertEvent, validateJournal, type Journal } from "../../src/domain.js";
import { commit, commitShown, flushSaves, switchGraph } from "../../src/app/commit.js";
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

/**
 * A store bridge whose saves wait until released, to press while one runs; the first `failing` saves
 * end with a disk error and store nothing.
 */
function slowState(failing = 0): { state: AppState; saved: Journal[]; release: () => void } {
  const { state, saved } = startedState();
  const gates: (() => void)[] = [];
  const store = state.bridge!;
  let failures = failing;
  state.bridge = {
    async save(journal: Journal, expected: number, replace: boolean) {
      await new Promise<void>((resolve) => gates.push(resolve));
      if (failures-- > 0) throw new Error("Диск заполнен");
      return store.save(journal, expected, replace);
    },
  } as unknown as DesktopApi;
  const release = () => gates.splice(0).forEach((open) => open());
  return { state, saved, release };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

/** A press as the quick-move buttons make one: a labelled change that adds an event. */
const shownPress = (state: AppState, text: string, delta: number) =>
  commitShown((latest) => ({ journal: withEvent(latest, text, delta), label: text }), state);

const texts = (journal: Journal | null | undefined) => journal?.events.map((e) => e.text);

async function releaseAll(state: AppState, release: () => void): Promise<void> {
  while (state.pendingSaves > 0) {
    release();
    await settle();
  }
}

test("presses during a running save are shown at once and stored in order by one next save", async () => {
  const { state, saved, release } = slowState();
  const presses = [shownPress(state, "p1", 1)];
  assert.deepEqual(texts(state.journal), ["p1"], "shown before any save");
  await settle();
  presses.push(shownPress(state, "p2", 1), shownPress(state, "p3", 1), shownPress(state, "p4", 1));
  assert.deepEqual(texts(state.journal), ["p1", "p2", "p3", "p4"]);
  assert.equal(saved.length, 0);
  await releaseAll(state, release);
  assert.deepEqual(await Promise.all(presses), [true, true, true, true]);
  assert.deepEqual(saved.map(texts), [["p1"], ["p1", "p2", "p3", "p4"]]);
  assert.deepEqual(
    state.journal?.events.map((e) => [e.text, e.order]),
    [
      ["p1", 0],
      ["p2", 1],
      ["p3", 2],
      ["p4", 3],
    ],
  );
  assert.equal(state.journal?.revision, 2);
  assert.equal(state.pendingSaves, 0);
});

test("a press that breaks a rule is refused at once: nothing shown, nothing queued", async () => {
  const { state, saved } = startedState();
  const shown = state.journal;
  await assert.rejects(shownPress(state, "too low", -1e7), /0,01/);
  await assert.rejects(shownPress(state, " ", 1), { message: "Событие не может быть пустым" });
  assert.equal(state.journal, shown);
  assert.equal(state.pendingSaves, 0);
  await flushSaves(state);
  assert.equal(saved.length, 0);
});

test("a commit landing between presses keeps the order: later presses apply again on what it stored", async () => {
  const { state, saved, release } = slowState();
  const first = shownPress(state, "p1", 1);
  await settle();
  const dialog = commit((latest) => withEvent(latest, "dialog", 5), {}, state);
  const second = shownPress(state, "p2", 1);
  await releaseAll(state, release);
  assert.deepEqual(await Promise.all([first, dialog, second]), [true, true, true]);
  assert.deepEqual(saved.map(texts), [["p1"], ["p1", "dialog"], ["p1", "dialog", "p2"]]);
  assert.deepEqual(texts(state.journal), ["p1", "dialog", "p2"]);
});

test("a failed save takes its presses off the screen with one error naming them; later ones are stored", async () => {
  const { state, saved, release } = slowState(1);
  const first = shownPress(state, "p1", 1);
  await settle();
  const later = [shownPress(state, "p2", 2), shownPress(state, "p3", 3)];
  assert.deepEqual(texts(state.journal), ["p1", "p2", "p3"]);
  const refused = assert.rejects(first, { message: "Не сохранено: «p1». Диск заполнен" });
  await releaseAll(state, release);
  await refused;
  assert.deepEqual(await Promise.all(later), [true, true]);
  assert.deepEqual(texts(state.journal), ["p2", "p3"]);
  assert.deepEqual(
    state.journal?.events.map((e) => e.order),
    [0, 1],
  );
  assert.deepEqual(texts(saved.at(-1)), ["p2", "p3"]);
});

test("a press that no longer applies on what was stored before it is refused alone", async () => {
  const { state, saved, release } = slowState();
  // The dialog's whole document lands first and brings the value to 0.01; p1, made on the screen
  // before it (1000), would now take the value to −0.99.
  const dialog = commit(withEvent(state.journal!, "dialog", -999.99), {}, state);
  const press = shownPress(state, "p1", -1);
  const refused = assert.rejects(press, {
    message: /^Не сохранено: «p1»\. Значение не может опуститься ниже 0,01/,
  });
  await releaseAll(state, release);
  assert.equal(await dialog, true);
  await refused;
  assert.deepEqual(saved.map(texts), [["dialog"]]);
  assert.deepEqual(texts(state.journal), ["dialog"]);
});

test("a press's save stores the very document shown, without applying the press again", async () => {
  const { state, saved } = startedState();
  let applied = 0;
  const press = commitShown((latest) => {
    applied += 1;
    return { journal: withEvent(latest, "p1", 1), label: "p1" };
  }, state);
  const shownEvent = state.journal?.events[0];
  assert.equal(await press, true);
  assert.equal(applied, 1);
  // The press's change draws a new id each time it runs: the stored event is the one shown.
  assert.deepEqual(saved.at(-1)?.events, [shownEvent]);
  assert.deepEqual(state.journal?.events, [shownEvent]);
});

test("in a page, a press's save starts after the frame that shows it; presses until then join it", async (t) => {
  const { state, saved } = startedState();
  const frames: (() => void)[] = [];
  const page = globalThis as { requestAnimationFrame?: (callback: () => void) => number };
  page.requestAnimationFrame = (callback) => frames.push(callback);
  t.after(() => delete page.requestAnimationFrame);
  const presses = [shownPress(state, "p1", 1)];
  await settle();
  presses.push(shownPress(state, "p2", 1));
  await settle();
  assert.equal(saved.length, 0, "no save before the frame");
  assert.deepEqual(texts(state.journal), ["p1", "p2"]);
  frames.splice(0).forEach((paint) => paint());
  assert.deepEqual(await Promise.all(presses), [true, true]);
  assert.deepEqual(saved.map(texts), [["p1", "p2"]]);
});
