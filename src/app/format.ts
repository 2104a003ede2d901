// Formatting shared by every screen: escaping, numbers, signs, dates, all in the interface locale.
import { round } from "../domain.js";
import { locale as pageLocale } from "../i18n.js";

export { esc } from "../markup.js";

const MINUS = "\u2212";

const numberFormats = new Map<string, Intl.NumberFormat>();

function numberFormat(locale: string): Intl.NumberFormat {
  let format = numberFormats.get(locale);
  if (!format) {
    format = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 });
    numberFormats.set(locale, format);
  }
  return format;
}

/** Grouping, at most two fraction digits, negatives with the true minus sign. */
export function fmt(n: number, locale: string = pageLocale): string {
  return numberFormat(locale).format(n).replace(/^-/, MINUS);
}

export function signed(n: number, locale: string = pageLocale): string {
  const rounded = round(n);
  const sign = rounded > 0 ? "+" : rounded < 0 ? MINUS : "";
  return sign + fmt(Math.abs(rounded), locale);
}

export function pct(n: number | null, locale: string = pageLocale): string {
  return n === null ? "—" : signed(n, locale) + "%";
}

export function direction(n: number): "positive" | "negative" | "neutral" {
  return n > 0 ? "positive" : n < 0 ? "negative" : "neutral";
}

// Read at local noon so that no time-zone or daylight-saving shift moves the day.
function atNoon(date: string): Date {
  return new Date(`${date}T12:00:00`);
}

export function fullDate(date: string, locale: string = pageLocale): string {
  const text = atNoon(date).toLocaleDateString(locale, { day: "numeric", month: "long", year: "numeric" });
  return locale === "ru-RU" ? text.replace(/ г\.$/, "\u00a0г.") : text;
}

export function shortDate(date: string, locale: string = pageLocale): string {
  return atNoon(date).toLocaleDateString(locale, { day: "numeric", month: "short" });
}
