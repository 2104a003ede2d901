// Applies the look of the graph on screen (or of the open settings preview) to the page.
import type { JournalSettings } from "../domain.js";
import { themeTokens, validateAppearance, type Appearance } from "../themes.js";
import { state, type StartDraft } from "./state.js";
import { LAST_APPEARANCE_KEY, readStoredJson, writeStored } from "./storage.js";

const THEMES = ["dark", "light", "system"];

export function systemPrefersDark(): boolean {
  return globalThis.matchMedia?.("(prefers-color-scheme: dark)").matches ?? true;
}

function isValidAppearance(appearance: unknown): appearance is Appearance | undefined {
  try {
    validateAppearance(appearance);
    return true;
  } catch {
    return false;
  }
}

/** Overlays the last used look onto the start draft; anything unreadable leaves the defaults. */
export function readLastAppearance(draft: StartDraft = state.startDraft): void {
  const stored = readStoredJson(LAST_APPEARANCE_KEY);
  if (typeof stored !== "object" || stored === null) return;
  const { theme, appearance, reducedMotion } = stored as Record<string, unknown>;
  if (typeof theme !== "string" || !THEMES.includes(theme)) return;
  draft.theme = theme as StartDraft["theme"];
  if (isValidAppearance(appearance)) {
    if (appearance) draft.appearance = appearance;
    else delete draft.appearance;
  }
  draft.reducedMotion = reducedMotion === true;
}

function shownSettings(): Pick<JournalSettings, "theme" | "appearance" | "reducedMotion"> {
  return state.previewSettings ?? state.journal?.settings ?? state.startDraft;
}

function rememberLook(settings: ReturnType<typeof shownSettings>): void {
  const look = {
    theme: settings.theme,
    appearance: settings.appearance ? structuredClone(settings.appearance) : undefined,
    reducedMotion: Boolean(settings.reducedMotion),
  };
  state.startDraft.theme = look.theme;
  if (look.appearance) state.startDraft.appearance = look.appearance;
  else delete state.startDraft.appearance;
  state.startDraft.reducedMotion = look.reducedMotion;
  writeStored(LAST_APPEARANCE_KEY, JSON.stringify(look));
}

export function theme(): void {
  const settings = shownSettings();
  if (!state.previewSettings && !state.demo) rememberLook(settings);
  const { mode, tokens } = themeTokens(settings, systemPrefersDark());
  const root = document.documentElement;
  root.dataset.theme = mode;
  for (const [name, value] of Object.entries(tokens)) root.style.setProperty(`--${name}`, value);
  root.classList.toggle("reduce-motion", Boolean(settings.reducedMotion));
}
