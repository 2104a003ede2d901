// The interface's own preferences in local storage. The store may be missing, full or hold
// garbage: every read falls back to its default and every failed write is ignored.

export const LAST_APPEARANCE_KEY = "tarvo-last-appearance";
export const CHART_PHRASE_KEY = "tarvo-chart-phrase";

function store(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readStored(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    // A full or refused store keeps the previous value; the interface goes on with its defaults.
  }
}

/** The parsed JSON under key, or null when it is absent or unreadable. */
export function readStoredJson(key: string): unknown {
  const text = readStored(key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}
