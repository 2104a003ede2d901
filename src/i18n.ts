// Every interface text passes through localizeUI. Russian is the source language; with English
// chosen, each Russian fragment of a text is looked up in the catalog of locale-en.
import catalog from "./locale-en.js";

export type Language = "ru" | "en";

export const LANGUAGE_KEY = "kivo-language";

/** A Cyrillic letter up to the first character that may belong to markup or a template. */
export const interfaceFragments = /[А-Яа-яЁё][^<>"'`{}\r\n]*/g;

type LanguageStorage = Pick<Storage, "getItem" | "setItem">;

function defaultStorage(): LanguageStorage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

export function readLanguage(storage: LanguageStorage | undefined = defaultStorage()): Language {
  try {
    return storage?.getItem(LANGUAGE_KEY) === "en" ? "en" : "ru";
  } catch {
    return "ru";
  }
}

/** Stores the choice; the caller reloads the page, since the language is fixed per page life. */
export function saveLanguage(value: unknown, storage: LanguageStorage | undefined = defaultStorage()): void {
  if (value !== "ru" && value !== "en") throw new Error("Unsupported language");
  storage?.setItem(LANGUAGE_KEY, value);
}

export const language: Language = readLanguage();
export const locale = language === "en" ? "en-US" : "ru-RU";

const english = new Map(Object.entries(catalog));

// Russian texts quote with «…»; English ones with “…”, also around names put between them.
function englishQuotes(text: string): string {
  return text.replace(/«/g, "\u201c").replace(/»/g, "\u201d");
}

export function translateStatic(source: string, target: Language = language): string {
  if (target !== "en" || source === "") return source;
  const translated = source.replace(interfaceFragments, (fragment) => {
    const key = fragment.trimEnd();
    const text = english.get(key);
    return text === undefined ? fragment : text + fragment.slice(key.length);
  });
  return englishQuotes(translated);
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

/**
 * A Russian word that means different things in different places, written "context|word": the
 * catalog holds one entry per context, while a Russian page shows the word alone.
 */
export function localizeInContext(key: string): string {
  const word = key.slice(key.indexOf("|") + 1);
  if (language !== "en") return word;
  return english.get(key) ?? translateStatic(word);
}

/**
 * A message of the host: the whole text when the catalog knows it; otherwise a known fixed part before
 * ": " is translated and the rest (a system error, a path, a nested message) is read the same way.
 */
export function localizeHostMessage(message: string, target: Language = language): string {
  if (target !== "en") return message;
  const whole = english.get(message.trim());
  if (whole !== undefined) return whole;
  const colon = message.indexOf(": ");
  if (colon < 0) return message;
  const head = english.get(message.slice(0, colon));
  if (head === undefined) return message;
  return `${head}: ${localizeHostMessage(message.slice(colon + 2), target)}`;
}
