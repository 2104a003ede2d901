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

test("a refusal of the host reads in English whatever shape it comes in", async () => {
  const { refusalText } = await import("../../src/norda-files.js");
  const cases: [unknown, string][] = [
    ["Не удалось проверить обновления: timed out", "Could not check for updates: timed out"],
    [{ code: "EIO", message: "Файл слишком большой" }, "File is too large"],
    [new Error("Ключ защиты данных недоступен"), "The data protection key is not available"],
    [{ unexpected: 1 }, '{"unexpected":1}'],
  ];
  for (const [refusal, expected] of cases)
    assert.equal(refusalText(refusal), expected, JSON.stringify(refusal));
});

test("the card's history start and its open value are two words in English", async () => {
  const { cardMarkup } = await import("../../src/app/hover-card.js");
  const quiet = {
    date: "2026-12-16",
    time: "05:00",
    endTime: "05:01",
    from: 29_000_000,
    to: 29_000_001,
    open: 100,
    high: 100,
    low: 100,
    close: 100,
    delta: 0,
    percent: 0,
    recorded: false,
    synthetic: true,
    title: "",
    note: "",
    events: [],
  };
  const next = { date: "2026-12-16", at: 29_000_003, event: { time: "05:03", text: "Tea" } };
  const markup = cardMarkup({
    bars: [quiet],
    run: [0, 0],
    index: 0,
    pinned: false,
    grouping: true,
    heikin: false,
    observations: [next] as never,
  });
  const dateLine = /<span class="card-date">([^<]*)<\/span>/.exec(markup)?.[1];
  assert.equal(dateLine, "Start — Dec 16 05:03");
  assert.match(markup, /<dt>Open<\/dt><dd>100<\/dd>/);
  assert.doesNotMatch(markup, /Open —/);
});
