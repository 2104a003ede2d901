// The settings dialog's draft of a graph's look and the fields its form writes. Pure: no page,
// no storage; the dialog shows what these give and commits what settingsUpdate builds.
import type { Journal, JournalSettings } from "../domain.js";
import { localizeUI } from "../i18n.js";
import {
  COLOR_KEYS,
  contrastRatio,
  themeTokens,
  THEME_PRESETS,
  type Appearance,
  type ColorKey,
  type Palette,
  type Tokens,
} from "../themes.js";

export const SETTINGS_TABS = ["appearance", "general", "data", "application", "experimental"] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

export type BasePalette = Exclude<Palette, "custom">;
export type ChartColors = NonNullable<Appearance["chartColors"]>;
export type CustomColors = Record<ColorKey, string>;
export type ThemeChoice = JournalSettings["theme"];
export type Preset = (typeof THEME_PRESETS)[number];

export interface LookDraft {
  /** The settings the whole page previews while the dialog is open. */
  settings: JournalSettings;
  /** The palette under a custom theme. */
  base: BasePalette;
  /** The four colours a custom theme or custom chart colours use. */
  colors: CustomColors;
}

export const CONTRAST_WARNING = "Некоторые цвета сливаются с фоном — попробуй сделать их светлее или темнее.";
const MIN_CONTRAST = 3;

export function tokensOf(settings: JournalSettings, systemPrefersDark: boolean): Tokens {
  return themeTokens(settings, systemPrefersDark).tokens;
}

function colorsOf(tokens: Tokens): CustomColors {
  return { accent: tokens.accent, up: tokens.up, down: tokens.down, value: tokens.value };
}

function defaultPalette(theme: ThemeChoice): BasePalette {
  return theme === "light" ? "blue" : "amber";
}

export function selectedPalette(settings: JournalSettings): Palette {
  return settings.appearance?.palette ?? defaultPalette(settings.theme);
}

/** The chart colour mode the tokens follow: stored, else custom for a custom theme, else classic. */
export function chartColorsOf(settings: JournalSettings): ChartColors {
  const appearance = settings.appearance;
  return appearance?.chartColors ?? (appearance?.palette === "custom" ? "custom" : "classic");
}

export function createLookDraft(settings: JournalSettings, systemPrefersDark: boolean): LookDraft {
  const draft = structuredClone(settings);
  const { mode, tokens } = themeTokens(draft, systemPrefersDark);
  const appearance = draft.appearance;
  const base: BasePalette =
    appearance?.basePalette ??
    (appearance?.palette === "custom"
      ? "blue"
      : (appearance?.palette ?? (mode === "light" ? "blue" : "amber")));
  return { settings: draft, base, colors: colorsOf(tokens) };
}

function setAppearance(draft: LookDraft, appearance: Appearance): void {
  draft.settings.appearance = appearance;
}

function customAppearance(draft: LookDraft): Appearance {
  return { palette: "custom", basePalette: draft.base, chartColors: "custom", colors: { ...draft.colors } };
}

export function choosePreset(draft: LookDraft, preset: Preset, systemPrefersDark: boolean): void {
  const chartColors = chartColorsOf(draft.settings);
  draft.base = preset.palette;
  draft.settings.theme = preset.theme;
  const appearance: Appearance = { palette: preset.palette, chartColors };
  if (chartColors === "custom") appearance.colors = { ...draft.colors };
  setAppearance(draft, appearance);
  draft.colors = colorsOf(tokensOf(draft.settings, systemPrefersDark));
}

export function chooseCustomTheme(draft: LookDraft): void {
  setAppearance(draft, customAppearance(draft));
}

/** "Своя тема на основе этой": the colours on screen become the custom theme's own. */
export function customFromCurrent(draft: LookDraft, systemPrefersDark: boolean): void {
  draft.colors = colorsOf(tokensOf(draft.settings, systemPrefersDark));
  chooseCustomTheme(draft);
}

export function chooseChartColors(draft: LookDraft, mode: ChartColors, systemPrefersDark: boolean): void {
  const palette = selectedPalette(draft.settings);
  if (mode === "custom") draft.colors = colorsOf(tokensOf(draft.settings, systemPrefersDark));
  const appearance: Appearance = { palette, chartColors: mode };
  if (palette === "custom") appearance.basePalette = draft.base;
  if (palette === "custom" || mode === "custom") appearance.colors = { ...draft.colors };
  setAppearance(draft, appearance);
}

export function chooseBase(draft: LookDraft, theme: ThemeChoice): void {
  draft.settings.theme = theme;
}

/** A picked colour; the accent makes the theme custom, every colour makes the chart colours custom. */
export function chooseColor(draft: LookDraft, key: ColorKey, color: string): void {
  draft.colors[key] = color.toLowerCase();
  const palette = key === "accent" ? "custom" : selectedPalette(draft.settings);
  setAppearance(draft, {
    palette,
    basePalette: draft.base,
    chartColors: "custom",
    colors: { ...draft.colors },
  });
}

/** The preset the draft matches, "custom" for a custom theme, or null. */
export function pressedPreset(settings: JournalSettings): Preset["id"] | "custom" | null {
  const palette = selectedPalette(settings);
  if (palette === "custom") return "custom";
  return (
    THEME_PRESETS.find((preset) => preset.palette === palette && preset.theme === settings.theme)?.id ?? null
  );
}

export function colorRowsShown(settings: JournalSettings): { colors: boolean; accent: boolean } {
  const custom = selectedPalette(settings) === "custom";
  return { colors: custom || chartColorsOf(settings) === "custom", accent: custom };
}

export function contrastLine(tokens: Tokens): string {
  const low = COLOR_KEYS.some((key) => contrastRatio(tokens[key], tokens.surface) < MIN_CONTRAST);
  return low ? localizeUI(CONTRAST_WARNING) : "";
}

/** What the graph-and-coin and experiments tabs read from the form. */
export interface SettingsFields {
  name: string;
  initial: string;
  coin: JournalSettings["coin"];
  followEvent: boolean;
  liveChart: boolean;
  eventOrder: string;
  chartDensity: string;
  baselineLevel: string;
  rhythmStrength: string;
  eventAnimation: boolean;
  reducedMotion: boolean;
  experimentalRandom: boolean;
}

/** The updater that stores a look: the theme and the appearance of `look`, nothing else. */
export function lookUpdate(look: JournalSettings): (journal: Journal) => Journal {
  const theme = look.theme;
  const appearance = look.appearance ? structuredClone(look.appearance) : undefined;
  return (journal) => {
    journal.settings.theme = theme;
    if (appearance) journal.settings.appearance = structuredClone(appearance);
    else delete journal.settings.appearance;
    return journal;
  };
}

/** Puts the draft back to the stored look and fields, keeping the object the dialog holds. */
export function resetLookDraft(draft: LookDraft, stored: JournalSettings, systemPrefersDark: boolean): void {
  Object.assign(draft, createLookDraft(stored, systemPrefersDark));
}

/**
 * The change "Сохранить настройки" commits: the draft's look and the form's fields laid over the
 * latest journal, so that whatever landed while the dialog was open stays. Validation and the
 * price floor of the commit judge the result.
 */
export function settingsUpdate(
  draft: JournalSettings,
  fields: SettingsFields,
): (journal: Journal) => Journal {
  if (fields.initial.trim() === "") throw new Error(localizeUI("Укажи начальное значение"));
  const withLook = lookUpdate(draft);
  return (latest) => {
    const journal = withLook(latest);
    const settings = journal.settings;
    settings.name = fields.name.trim();
    settings.initial = Number(fields.initial.trim().replace(",", "."));
    settings.reducedMotion = fields.reducedMotion;
    settings.eventAnimation = fields.eventAnimation;
    settings.experimentalRandom = fields.experimentalRandom;
    if (fields.coin) settings.coin = structuredClone(fields.coin);
    settings.followEvent = fields.followEvent;
    settings.liveChart = fields.liveChart;
    settings.eventOrder = fields.eventOrder as JournalSettings["eventOrder"];
    settings.chartDensity = Number(fields.chartDensity) as JournalSettings["chartDensity"];
    settings.baselineLevel = Number(fields.baselineLevel) as JournalSettings["baselineLevel"];
    settings.rhythmStrength = Number(fields.rhythmStrength) as JournalSettings["rhythmStrength"];
    return journal;
  };
}
