// With English chosen, every table of texts and every message of event entry reads in English.
// The language is fixed when the modules load, so English is stored first.
import { test } from "node:test";
import assert from "node:assert/strict";

const stored = new Map([["kivo-language", "en"]]);
Object.defineProperty(globalThis, "localStorage", {
  configurable: true,
  value: { getItem: (key: string) => stored.get(key) ?? null, setItem: () => undefined },
});
const { CHART_PHRASES } = await import("../../src/chart-phrases.js");
const { DAY_EXAMPLES, DAY_PROMPTS } = await import("../../src/day-examples.js");
const { ALL_CATEGORIES, ENTRY_HINTS, ENTRY_PHRASES, EVENT_EXAMPLES, EXAMPLE_CATEGORIES, findExamples } =
  await import("../../src/event-examples.js");
const { STAGES, chooseQuickMove } = await import("../../src/quick-moves.js");
const { parseSignedInput } = await import("../../src/signed-input.js");
const { periodWord } = await import("../../src/moment-picker.js");

const CYRILLIC = /[А-Яа-яЁё]/;

test("every text table is translated whole", () => {
  const texts = [
    ...CHART_PHRASES,
    ...DAY_EXAMPLES,
    ...DAY_PROMPTS,
    ...ENTRY_PHRASES,
    ...ENTRY_HINTS,
    ...EXAMPLE_CATEGORIES,
    ALL_CATEGORIES,
    ...EVENT_EXAMPLES.flatMap((entry) => [entry.category, entry.text]),
    ...STAGES.flatMap((stage) => [...stage.up, ...stage.down]),
  ];
  assert.equal(texts.length, 20 + 50 + 100 + 15 + 10 + 10 + 1 + 1000 + 80);
  assert.deepEqual(
    texts.filter((text) => CYRILLIC.test(text)),
    [],
  );
  assert.equal(CHART_PHRASES[0], "One red candle doesn't cancel all your growth.");
  assert.equal(ALL_CATEGORIES, "All");
});

test("messages and captions read in English; the category filter works on English names", () => {
  assert.deepEqual(parseSignedInput("1.234"), {
    ok: false,
    error: "Enter a number with at most two decimal places.",
  });
  assert.equal(chooseQuickMove("up", 3, () => 0).text, "Demand tick (x3)");
  assert.equal(periodWord(20), "evening");
  assert.equal(findExamples("", "Money").length, 50);
  assert.ok(findExamples("WALLET", "All").some((entry) => entry.text === "Lost my wallet"));
});
