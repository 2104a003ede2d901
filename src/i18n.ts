// Every interface text passes through localizeUI. Russian is the source language; the English
// catalog plugs in through translateStatic.

export type Language = "ru" | "en";

export const language: Language = "ru";
export const locale = language === "en" ? "en-US" : "ru-RU";

export function translateStatic(source: string): string {
  return source;
}

/** A whole text, or a tagged template whose interpolated values are never translated. */
export function localizeUI(text: string): string;
export function localizeUI(parts: TemplateStringsArray, ...values: unknown[]): string;
export function localizeUI(first: string | TemplateStringsArray, ...values: unknown[]): string {
  if (typeof first === "string") return translateStatic(first);
  let out = translateStatic(first[0] ?? "");
  for (let i = 0; i < values.length; i++) out += String(values[i]) + translateStatic(first[i + 1] ?? "");
  return out;
}
