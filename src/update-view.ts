// What the updates dialog shows for an update status: which buttons act, how the primary one
// reads, and which note stands for a release in the chosen language.
import { localizeUI, type Language } from "./i18n.js";
import type { ReleaseEntry } from "./release-history.js";

export interface UpdateControls {
  checkDisabled: boolean;
  /** The primary button's label, or null when it is hidden. */
  primaryLabel: string | null;
  /** The header button is marked: an update waits for the user. */
  ready: boolean;
}

/** `state` is an update state name of the update client; an unknown one shows no actions. */
export function updateControls(state: string): UpdateControls {
  const ready = state === "available" || state === "downloaded";
  let primaryLabel: string | null = null;
  if (state === "available") primaryLabel = localizeUI("Загрузить обновление");
  if (state === "downloaded") primaryLabel = localizeUI("Перезапустить и обновить");
  // Nothing to check in a copy where updates cannot work at all.
  const checkDisabled = state === "checking" || state === "downloading" || state === "unavailable";
  return { checkDisabled, primaryLabel, ready };
}

/** The English note when English is chosen and the table has one, else the (localised) Russian note. */
export function releaseNote(
  entry: ReleaseEntry,
  chosen: Language,
  englishNotes: Readonly<Record<string, string>>,
): string {
  if (chosen === "en" && Object.hasOwn(englishNotes, entry.version)) return englishNotes[entry.version] ?? "";
  return localizeUI(entry.notes);
}
