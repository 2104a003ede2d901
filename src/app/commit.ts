// The single way a change is stored: commits run one at a time on the save queue, each checked
// against what landed before it, validated, held to the price floor and saved through the bridge.
import { validateJournal, type Journal } from "../domain.js";
import { localizeUI } from "../i18n.js";
import { assertPriceChange } from "../price-policy.js";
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
  markPending(state, 1);

  const run = async (): Promise<true> => {
    if ((state.journal?.id ?? null) !== graphId || state.demo !== demo) throw staleCommit();
    // Every landed change counts, updaters included: a whole document must not undo any of them.
    if (!isUpdater && state.contentEpoch !== epoch) throw staleCommit();
    const latest = state.journal;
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
    if (state.demo) {
      state.journal = checked;
    } else {
      if (!state.bridge) throw new Error(localizeUI("Хранилище недоступно"));
      state.journal = await state.bridge.save(checked, latest?.revision ?? 0, replace);
      state.personal = state.journal;
    }
    state.contentEpoch += 1;
    state.blocked = false;
    afterStored();
    return true;
  };

  const task = state.saveQueue.then(run, run).finally(() => markPending(state, -1));
  state.saveQueue = task.catch(() => undefined);
  return task;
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

interface JoinedGroup {
  updaters: Updater[];
  stored: Promise<true>;
}

// The group of updaters waiting for their shared save, per state; it closes when that save starts.
const waitingGroups = new WeakMap<AppState, JoinedGroup>();

/**
 * An updater that shares a save with the others given before that save starts: while a save runs,
 * presses gather and the next save applies them in order and stores them together, so a burst of
 * presses costs two saves instead of one each. Validation and the price floor judge the whole
 * group; a group that fails rejects every one of its updaters and stores none of them.
 */
export function commitJoined(updater: Updater, state: AppState = appState): Promise<true> {
  const waiting = waitingGroups.get(state);
  if (waiting) {
    waiting.updaters.push(updater);
    return waiting.stored;
  }
  const updaters = [updater];
  const close = () => {
    if (waitingGroups.get(state)?.updaters === updaters) waitingGroups.delete(state);
  };
  const applyAll: Updater = (journal) => {
    close();
    return updaters.reduce((latest, next) => next(latest), journal);
  };
  const stored = commit(applyAll, {}, state).finally(close);
  waitingGroups.set(state, { updaters, stored });
  return stored;
}
