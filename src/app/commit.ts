// The single way a change is stored: commits run one at a time on the save queue, each checked
// against what landed before it, validated, held to the price floor and saved through the bridge.
import { validateJournal, type Journal } from "../domain.js";
import { localizeUI } from "../i18n.js";
import { adoptCandles, applyChange } from "../journal-change.js";
import { nextTask } from "../next-task.js";
import { assertPriceChange } from "../price-policy.js";
import { userMessage } from "../user-message.js";
import { state as appState, type AppState } from "./state.js";

export type Updater = (journal: Journal) => Journal;

export interface CommitOptions {
  replace?: boolean;
}

let afterStored: () => void = () => undefined;

/** The shell re-applies the theme after every stored commit. */
export function onCommitStored(hook: () => void): void {
  afterStored = hook;
}

function copyOf<T>(value: T): T {
  return structuredClone(value);
}

function staleCommit(): Error {
  return new Error(localizeUI("Дневник изменился. Повтори сохранение."));
}

function markPending(state: AppState, change: 1 | -1): void {
  state.pendingSaves += change;
  state.busy = state.pendingSaves > 0;
}

/** Runs a save on the queue after every save before it, counted as pending until it ends. */
function queueSave<T>(state: AppState, run: () => Promise<T>): Promise<T> {
  markPending(state, 1);
  const task = state.saveQueue.then(run, run).finally(() => markPending(state, -1));
  state.saveQueue = task.catch(() => undefined);
  return task;
}

/** The checked document saved through the bridge (kept in memory alone in the demo). */
async function saveChecked(
  state: AppState,
  checked: Journal,
  revision: number,
  replace: boolean,
): Promise<Journal> {
  if (state.demo) return checked;
  if (!state.bridge) throw new Error(localizeUI("Хранилище недоступно"));
  const saved = await state.bridge.save(checked, revision, replace);
  state.personal = saved;
  return saved;
}

/** What follows every landed save. */
function stored(state: AppState): void {
  state.contentEpoch += 1;
  state.blocked = false;
  afterStored();
}

// Appearance changes only through updaters (the settings dialog's save); a form opened earlier
// must not undo it.
function keepLatestAppearance(candidate: Journal, latest: Journal): void {
  candidate.settings.theme = latest.settings.theme;
  if (latest.settings.appearance) candidate.settings.appearance = copyOf(latest.settings.appearance);
  else delete candidate.settings.appearance;
}

export function commit(
  next: Journal | Updater,
  { replace = false }: CommitOptions = {},
  state: AppState = appState,
): Promise<true> {
  const isUpdater = typeof next === "function";
  const epoch = state.contentEpoch;
  const graphId = state.journal?.id ?? null;
  const demo = state.demo;
  return queueSave(state, async (): Promise<true> => {
    if ((state.journal?.id ?? null) !== graphId || state.demo !== demo) throw staleCommit();
    // Every landed change counts, updaters included: a whole document must not undo any of them.
    if (!isUpdater && state.contentEpoch !== epoch) throw staleCommit();
    const latest = storedJournal(state);
    let candidate: Journal;
    if (isUpdater) {
      if (!latest) throw staleCommit();
      candidate = next(copyOf(latest));
    } else {
      candidate = copyOf(next);
      if (!replace && latest) keepLatestAppearance(candidate, latest);
    }
    const checked = validateJournal(candidate);
    if (!replace) assertPriceChange(latest, checked);
    land(state, await saveChecked(state, checked, latest?.revision ?? 0, replace));
    stored(state);
    return true;
  });
}

/** Waits until the save queue is empty and stays empty, so commits queued meanwhile land too. */
export async function flushSaves(state: AppState = appState): Promise<void> {
  let seen: Promise<unknown>;
  do {
    seen = state.saveQueue;
    await seen;
  } while (seen !== state.saveQueue);
}

/**
 * Opening, creating, deleting or restoring a graph. It takes its turn on the save queue, so that
 * commits issued before it land first and commits queued behind it find the graph switched.
 */
export function switchGraph(
  operation: () => Promise<Journal | null>,
  { markBusy = true }: { markBusy?: boolean } = {},
  state: AppState = appState,
): Promise<Journal | null> {
  const run = async (): Promise<Journal | null> => {
    if (markBusy) state.busy = true;
    try {
      const journal = await operation();
      forgetShownChanges(state);
      state.journal = journal;
      state.personal = journal;
      state.contentEpoch += 1;
      return journal;
    } finally {
      state.busy = state.pendingSaves > 0;
    }
  };
  const task = state.saveQueue.then(run);
  state.saveQueue = task.catch(() => undefined);
  return task;
}

// --- Changes shown before they are stored ------------------------------------------------------

/** A change that also says what it records, to name it when it cannot be saved. */
export type LabelledChange = (journal: Journal) => { journal: Journal; label: string };

/** A change's latest application: the journal it was applied on and the checked result. */
interface Applied {
  on: Journal;
  result: Journal;
}

/** One change shown at once and stored by a save that joins it with the others made meanwhile. */
interface ShownChange {
  change: LabelledChange;
  /** The label of its latest application. */
  label: string;
  latest: Applied | null;
  graphId: string;
  demo: boolean;
  settle: { resolve: (stored: true) => void; reject: (error: Error) => void };
}

/**
 * The change applied on `journal` and checked by what it changed; its label kept for reports. Applied
 * again on the very journal of its latest application, it gives that result without working it out
 * again: the save of a press shown on the stored journal takes the document already on screen.
 */
function applyShown(entry: Pick<ShownChange, "change" | "label" | "latest">, journal: Journal): Journal {
  if (entry.latest?.on === journal) return entry.latest.result;
  const { journal: next, label } = entry.change(journal);
  const result = applyChange(journal, next);
  entry.label = label;
  entry.latest = { on: journal, result };
  return result;
}

/** The changes shown but not stored yet, in press order, over the last stored journal. */
interface Unsaved {
  stored: Journal;
  changes: ShownChange[];
  /** The changes that wait for the next save; the save takes them when it starts. */
  waiting: ShownChange[] | null;
}

const unsavedOf = new WeakMap<AppState, Unsaved>();

/** The last stored journal: the shown one unless changes wait on top of it. */
function storedJournal(state: AppState): Journal | null {
  const unsaved = unsavedOf.get(state);
  return unsaved && unsaved.changes.length > 0 ? unsaved.stored : state.journal;
}

/** A stored journal becomes the one shown, under the changes still waiting to be stored. */
function land(state: AppState, stored: Journal): void {
  const unsaved = unsavedOf.get(state);
  if (unsaved && unsaved.changes.length > 0) showOverStored(state, unsaved, stored);
  else state.journal = stored;
}

/** Another graph is opened: changes shown on the one before are refused, none of them stored. */
function forgetShownChanges(state: AppState): void {
  const unsaved = unsavedOf.get(state);
  if (!unsaved) return;
  const entries = [...unsaved.changes];
  drop(unsaved, entries);
  for (const entry of entries) entry.settle.reject(staleCommit());
}

function notSaved(labels: string[], reason: unknown): Error {
  const names = labels.map((label) => `«${label}»`).join(", ");
  return new Error(localizeUI`Не сохранено: ${names}. ${userMessage(reason)}`);
}

/**
 * The shown journal rebuilt after a save landed or failed: the stored journal with the changes still
 * waiting applied again in order. One that no longer applies is dropped and reported on its own.
 */
function showOverStored(state: AppState, unsaved: Unsaved, stored: Journal): void {
  unsaved.stored = stored;
  let shown = stored;
  for (const entry of [...unsaved.changes]) {
    try {
      shown = applyShown(entry, shown);
    } catch (error) {
      drop(unsaved, [entry]);
      entry.settle.reject(notSaved([entry.label], error));
    }
  }
  state.journal = shown;
}

function removeFrom(list: ShownChange[] | null, entries: ShownChange[]): void {
  if (!list) return;
  for (const entry of entries) {
    const at = list.indexOf(entry);
    if (at >= 0) list.splice(at, 1);
  }
}

/** Takes changes off the list of waiting ones (in place: the queued save holds its group's list). */
function drop(unsaved: Unsaved, entries: ShownChange[]): void {
  removeFrom(unsaved.changes, entries);
  removeFrom(unsaved.waiting, entries);
}

/** The stored journal with the group's changes, checked by what each of them changed. */
function groupDocument(state: AppState, stored: Journal | null, group: ShownChange[]): Journal {
  let candidate = stored;
  for (const entry of group) {
    if (!candidate || candidate.id !== entry.graphId || state.demo !== entry.demo) throw staleCommit();
    candidate = applyShown(entry, candidate);
  }
  return candidate!;
}

async function storeGroup(state: AppState, unsaved: Unsaved, group: ShownChange[]): Promise<void> {
  // Every change of the group may have been dropped since it was queued.
  if (group.length === 0) return;
  const before = unsaved.stored;
  try {
    const candidate = groupDocument(state, before, group);
    const landed = adoptCandles(candidate, await saveChecked(state, candidate, before.revision, false));
    drop(unsaved, group);
    showOverStored(state, unsaved, landed);
    stored(state);
    for (const entry of group) entry.settle.resolve(true);
  } catch (error) {
    drop(unsaved, group);
    showOverStored(state, unsaved, before);
    const failure = notSaved(
      group.map((entry) => entry.label),
      error,
    );
    for (const entry of group) entry.settle.reject(failure);
  }
}

// A page that paints no frames (hidden) still starts its saves.
const FRAME_WAIT_LIMIT_MS = 250;

/**
 * Resolves after the next frame is painted (or the limit passes): a save's work, which can hold the
 * page for long on a large journal, then never delays the frame that shows the presses.
 */
function afterNextFrame(): Promise<void> {
  if (typeof requestAnimationFrame !== "function") return Promise.resolve();
  return new Promise((resolve) => {
    const limit = setTimeout(resolve, FRAME_WAIT_LIMIT_MS);
    // A task begun in the frame runs after its paint.
    requestAnimationFrame(() => {
      void nextTask().then(() => {
        clearTimeout(limit);
        resolve();
      });
    });
  });
}

function queueGroup(state: AppState, unsaved: Unsaved): ShownChange[] {
  const group: ShownChange[] = [];
  unsaved.waiting = group;
  void queueSave(state, async () => {
    // Presses made until the frame is painted join this save.
    await afterNextFrame();
    if (unsaved.waiting === group) unsaved.waiting = null;
    await storeGroup(state, unsaved, group);
  });
  return group;
}

/**
 * A change shown at once and stored in the background: it is applied to the shown journal, checked by
 * what it changed, and the screen can draw it before any save. Changes made while a save runs are
 * stored together by the next save, applied again in order on the journal stored by then. When a
 * save fails, its changes are taken off the screen and rejected with one error naming them and the
 * reason; the changes behind them stay and are applied again on the stored journal, and any of them
 * that no longer applies is rejected the same way. `change` must return a new document that keeps
 * the records it does not change (as upsertEvent does) and must not change its argument.
 */
export function commitShown(change: LabelledChange, state: AppState = appState): Promise<true> {
  const shown = state.journal;
  if (!shown) return Promise.reject(staleCommit());
  const applied: Pick<ShownChange, "change" | "label" | "latest"> = { change, label: "", latest: null };
  let next: Journal;
  try {
    next = applyShown(applied, shown);
  } catch (error) {
    return Promise.reject(error instanceof Error ? error : new Error(userMessage(error)));
  }
  let unsaved = unsavedOf.get(state);
  if (!unsaved || unsaved.changes.length === 0) {
    unsaved = { stored: shown, changes: [], waiting: null };
    unsavedOf.set(state, unsaved);
  }
  const queued = unsaved;
  const stored = new Promise<true>((resolve, reject) => {
    const entry = { ...applied, graphId: shown.id, demo: state.demo, settle: { resolve, reject } };
    queued.changes.push(entry);
    (queued.waiting ?? queueGroup(state, queued)).push(entry);
  });
  state.journal = next;
  return stored;
}
