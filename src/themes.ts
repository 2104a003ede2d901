// Graph appearance: theme presets, palettes, chart colours, the colour tokens of the interface,
// contrast, and validation of the stored appearance.
import { localizeUI } from "./i18n.js";

export const PALETTES = ["blue", "amber", "green", "graphite", "custom"] as const;
export type Palette = (typeof PALETTES)[number];
export const COLOR_KEYS = ["accent", "up", "down", "value"] as const;
export type ColorKey = (typeof COLOR_KEYS)[number];
export const CHART_COLORS = ["classic", "theme", "custom"] as const;

export interface Appearance {
  palette: Palette;
  chartColors?: (typeof CHART_COLORS)[number];
  colors?: Record<ColorKey, string>;
  basePalette?: Exclude<Palette, "custom">;
}

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

export function isHexColor(value: unknown): value is string {
  return typeof value === "string" && HEX_COLOR.test(value);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function fail(message: string): never {
  throw new Error(localizeUI(message));
}

/** Accepts an absent appearance; otherwise fails with the first broken rule's message. */
export function validateAppearance(appearance: unknown): void {
  if (appearance === undefined) return;
  if (!isPlainObject(appearance) || !(PALETTES as readonly unknown[]).includes(appearance.palette)) {
    fail("Некорректная палитра оформления");
  }
  const { chartColors, colors, palette, basePalette } = appearance;
  if (chartColors !== undefined && !(CHART_COLORS as readonly unknown[]).includes(chartColors)) {
    fail("Некорректные цвета графика");
  }
  if (chartColors === "custom" && colors === undefined) fail("Нужны цвета собственного графика");
  if (
    colors !== undefined &&
    (!isPlainObject(colors) || !COLOR_KEYS.every((key) => isHexColor(colors[key])))
  ) {
    fail("Цвета темы должны быть в формате #RRGGBB");
  }
  if (palette === "custom" && colors === undefined) fail("В собственной теме нужны четыре цвета");
  if (
    basePalette !== undefined &&
    (basePalette === "custom" || !(PALETTES as readonly unknown[]).includes(basePalette))
  ) {
    fail("Некорректная основа собственной темы");
  }
}

export type Mode = "dark" | "light";

export const THEME_PRESETS = [
  { id: "night", name: "Полночь", theme: "dark", palette: "amber", swatch: "#f7a924", background: "#101114" },
  {
    id: "terminal",
    name: "Ледяная",
    theme: "dark",
    palette: "blue",
    swatch: "#85b5ff",
    background: "#101114",
  },
  {
    id: "forest",
    name: "Хвойная",
    theme: "dark",
    palette: "green",
    swatch: "#56d6a0",
    background: "#101114",
  },
  {
    id: "graphite",
    name: "Графит",
    theme: "dark",
    palette: "graphite",
    swatch: "#c5cbd5",
    background: "#141518",
  },
  { id: "day", name: "Светлая", theme: "light", palette: "blue", swatch: "#3269c4", background: "#edf0f5" },
] as const;

export const TOKEN_NAMES = [
  "bg",
  "surface",
  "surface-raised",
  "surface-hover",
  "text",
  "muted",
  "faint",
  "line",
  "grid",
  "accent",
  "up",
  "down",
  "value",
  "accent-ink",
  "value-ink",
  "up-soft",
  "down-soft",
] as const;
export type TokenName = (typeof TOKEN_NAMES)[number];
export type Tokens = Record<TokenName, string>;

type BaseToken = Exclude<TokenName, "accent-ink" | "value-ink" | "up-soft" | "down-soft">;
type Table = Record<BaseToken, string>;

const BASE: Readonly<Record<Mode, Table>> = {
  dark: {
    bg: "#101114",
    surface: "#15161a",
    "surface-raised": "#202126",
    "surface-hover": "#2a2b31",
    text: "#e2e7f0",
    muted: "#99a5b9",
    faint: "#8391a7",
    line: "#303138",
    grid: "#24252b",
    accent: "#85b5ff",
    up: "#16c784",
    down: "#f6465d",
    value: "#85b5ff",
  },
  light: {
    bg: "#edf0f5",
    surface: "#ffffff",
    "surface-raised": "#ffffff",
    "surface-hover": "#e9edf5",
    text: "#202b3e",
    muted: "#58677f",
    faint: "#65748b",
    line: "#d5ddea",
    grid: "#e2e8f1",
    accent: "#3269c4",
    up: "#087f66",
    down: "#bc3d58",
    value: "#3269c4",
  },
};

const WARM_SURFACES: Partial<Table> = {
  bg: "#101114",
  surface: "#15161a",
  "surface-raised": "#202126",
  "surface-hover": "#2a2b31",
  line: "#303138",
  grid: "#24252b",
};

const OVERRIDES: Readonly<Record<Exclude<Palette, "custom">, Record<Mode, Partial<Table>>>> = {
  blue: { dark: {}, light: {} },
  amber: {
    dark: { ...WARM_SURFACES, accent: "#f7a924", up: "#16c784", down: "#f6465d", value: "#16c784" },
    light: { accent: "#975500", up: "#007f53", down: "#c32e46", value: "#007f53" },
  },
  green: {
    dark: { ...WARM_SURFACES, accent: "#56d6a0", up: "#16c784", down: "#f6465d", value: "#16c784" },
    light: { accent: "#14754f", up: "#14754f", down: "#b54352", value: "#14754f" },
  },
  graphite: {
    dark: {
      bg: "#141518",
      surface: "#1a1b1f",
      "surface-raised": "#24262b",
      "surface-hover": "#303238",
      line: "#35383f",
      grid: "#292b31",
      accent: "#c5cbd5",
      value: "#c5cbd5",
    },
    light: { accent: "#48566c", value: "#48566c" },
  },
};

const CLASSIC: Readonly<Record<Mode, { up: string; down: string }>> = {
  dark: { up: "#16c784", down: "#f6465d" },
  light: { up: "#087f66", down: "#bc3d58" },
};

export interface ThemeSettings {
  theme?: string;
  appearance?: Appearance;
}

export function resolveMode(theme: string | undefined, systemPrefersDark = true): Mode {
  if (theme === "system") return systemPrefersDark ? "dark" : "light";
  return theme === "light" ? "light" : "dark";
}

/** The mode and the seventeen colour tokens of a graph's look. */
export function themeTokens(
  settings: ThemeSettings | null | undefined,
  systemPrefersDark = true,
): { mode: Mode; tokens: Tokens } {
  const mode = resolveMode(settings?.theme, systemPrefersDark);
  const appearance = settings?.appearance;
  const selected: Palette = appearance?.palette ?? (mode === "light" ? "blue" : "amber");
  const applied = selected === "custom" ? (appearance?.basePalette ?? "blue") : selected;
  const table: Table = { ...BASE[mode], ...OVERRIDES[applied][mode] };
  const colors = appearance?.colors;
  if (selected === "custom" && colors) for (const key of COLOR_KEYS) table[key] = colors[key];

  const chartColors = appearance?.chartColors ?? (selected === "custom" ? "custom" : "classic");
  if (chartColors === "classic") {
    table.up = CLASSIC[mode].up;
    table.down = CLASSIC[mode].down;
    table.value = table.up;
  } else if (chartColors === "theme") {
    table.up = table.accent;
    table.value = table.accent;
    table.down = mode === "light" ? "#bc3d58" : applied === "blue" ? "#e695b7" : "#f6465d";
  } else if (colors) {
    table.up = colors.up;
    table.down = colors.down;
    table.value = colors.value;
  }

  const alpha = mode === "dark" ? "18" : "12";
  const tokens: Tokens = {
    ...table,
    "accent-ink": inkFor(table.accent),
    "value-ink": inkFor(table.value),
    "up-soft": table.up + alpha,
    "down-soft": table.down + alpha,
  };
  return { mode, tokens };
}

function channel(hex: string, offset: number): number {
  const c = parseInt(hex.slice(offset, offset + 2), 16) / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

function luminance(hex: string): number {
  return 0.2126 * channel(hex, 1) + 0.7152 * channel(hex, 3) + 0.0722 * channel(hex, 5);
}

/** The WCAG 2 contrast ratio of two #RRGGBB colours, from 1 to 21. */
export function contrastRatio(a: string, b: string): number {
  const [lighter, darker] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (lighter + 0.05) / (darker + 0.05);
}

const DARK_INK = "#15161a";
const LIGHT_INK = "#ffffff";

export function inkFor(color: string): string {
  return contrastRatio(color, DARK_INK) > contrastRatio(color, LIGHT_INK) ? DARK_INK : LIGHT_INK;
}
