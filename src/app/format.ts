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

// A formatter is costly to build and the chart asks for dozens of dates a frame: one per locale and form.
const dateFormats = new Map<string, Intl.DateTimeFormat>();

/** A local date in the given locale and form. */
export function dateText(
  date: string,
  options: Intl.DateTimeFormatOptions,
  locale: string = pageLocale,
): string {
  const key = `${locale}|${JSON.stringify(options)}`;
  let format = dateFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, options);
    dateFormats.set(key, format);
  }
  return format.format(atNoon(date));
}

export function fullDate(date: string, locale: string = pageLocale): string {
  const text = dateText(date, { day: "numeric", month: "long", year: "numeric" }, locale);
  return locale === "ru-RU" ? text.replace(/ г\.$/, "\u00a0г.") : text;
}

export function shortDate(date: string, locale: string = pageLocale): string {
  return dateText(date, { day: "numeric", month: "short" }, locale);
}

/** A month and year without the Russian year mark. */
export function monthYear(date: string, month: "short" | "long", locale: string = pageLocale): string {
  return dateText(date, { month, year: "numeric" }, locale).replace(/\s*г\.$/, "");
}
