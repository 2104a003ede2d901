// Graph appearance: palettes, chart colours and their validation.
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
