// The language is fixed when the module loads, so this file stores English first and then loads it.
import { test } from "node:test";
import assert from "node:assert/strict";

const stored = new Map([["kivo-language", "en"]]);
Object.defineProperty(globalThis, "localStorage", {
  configurable: true,
  value: { getItem: (key: string) => stored.get(key) ?? null, setItem: () => undefined },
});
const { language, locale, localizeUI } = await import("../../src/i18n.js");

test("an English page translates whole texts, data inside included", () => {
  assert.equal(language, "en");
  assert.equal(locale, "en-US");
  assert.equal(localizeUI("Меню"), "Home");
  assert.equal(localizeUI("Сохранено: Меню"), "Сохранено: Меню");
  assert.equal(localizeUI("Меню · Отсутствует id"), "Меню · Отсутствует id");
  assert.equal(localizeUI("Локально — Меню"), "Локально — Меню");
  assert.equal(localizeUI("<i>Локально</i> <b>Меню</b>"), "<i>Local</i> <b>Home</b>");
});

test("the template form never translates interpolated values", () => {
  const userText = "Меню";
  assert.equal(localizeUI`<b>Меню</b>${userText}<i>Локально</i>${42}`, "<b>Home</b>Меню<i>Local</i>42");
  assert.equal(localizeUI`${userText}`, "Меню");
});
