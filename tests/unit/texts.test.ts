// The fixed texts and their selection rules, driven by a seeded random source.
import { test } from "node:test";
import assert from "node:assert/strict";
import { CHART_PHRASES, nextChartPhrase } from "../../src/chart-phrases.js";
import { DAY_EXAMPLES, DAY_PROMPTS, nextDayExample, nextDayPrompt } from "../../src/day-examples.js";
import {
  ALL_CATEGORIES,
  ENTRY_HINTS,
  ENTRY_PHRASES,
  EVENT_EXAMPLES,
  EXAMPLE_CATEGORIES,
  entryCopy,
  findExamples,
  indexAvoiding,
  shuffledExamples,
} from "../../src/event-examples.js";
import { seededRandom } from "../support/seeded-random.js";

const CATEGORY_ORDER = [
  "Близкие",
  "Отдых",
  "Самочувствие",
  "Учёба",
  "Работа",
  "Деньги",
  "Дом",
  "Увлечения",
  "Животные и природа",
  "Маленькие моменты",
];

test("tables have their sizes and keep the written order", () => {
  assert.equal(CHART_PHRASES.length, 20);
  assert.equal(ENTRY_PHRASES.length, 15);
  assert.equal(ENTRY_HINTS.length, 10);
  assert.equal(DAY_EXAMPLES.length, 50);
  assert.equal(DAY_PROMPTS.length, 100);
  assert.equal(new Set(DAY_PROMPTS).size, 100);
  assert.deepEqual(EXAMPLE_CATEGORIES, CATEGORY_ORDER);
  assert.equal(EVENT_EXAMPLES.length, 500);
  for (const [i, category] of CATEGORY_ORDER.entries()) {
    const block = EVENT_EXAMPLES.slice(i * 50, i * 50 + 50);
    assert.ok(
      block.every((entry) => entry.category === category),
      category,
    );
  }
  // The seams of the three layers: 10th, 11th, 25th and 26th example of the first category.
  const texts = EVENT_EXAMPLES.map((entry) => entry.text);
  assert.equal(texts[0], "Провёл вечер с любимым человеком");
  assert.equal(texts[9], "Не получилось договориться с близким человеком");
  assert.equal(texts[10], "Отметил день рождения друга");
  assert.equal(texts[24], "Проводил близкого в поездку");
  assert.equal(texts[25], "Вместе выбрали фотографии для семейного альбома");
  assert.equal(texts[499], "Позволил себе изменить принятое решение");
  assert.equal(CHART_PHRASES[19], "График хранит твою историю, а не выставляет оценку.");
  assert.equal(DAY_PROMPTS[0], "Иногда за одной свечой — целая история.");
});

test("the next chart phrase is never the previous one, and every other phrase can come", () => {
  const random = seededRandom(7);
  for (const previous of CHART_PHRASES) {
    const seen = new Set<string>();
    for (let i = 0; i < 400; i++) seen.add(nextChartPhrase(previous, random));
    assert.ok(!seen.has(previous));
    assert.equal(seen.size, 19);
  }
  assert.equal(
    nextChartPhrase(CHART_PHRASES[19]!, () => 0.999999),
    CHART_PHRASES[18],
  );
  assert.equal(
    nextChartPhrase(null, () => 0.999999),
    CHART_PHRASES[19],
  );
});

test("an index avoiding the previous draws among the others and skips it", () => {
  const cases: [number, number, number, number][] = [
    // length, previous, random, expected
    [5, -1, 0.99, 4],
    [5, 2, 0, 0],
    [5, 2, 0.5, 3], // n = 2 meets the previous: 3
    [5, 2, 0.99, 4],
    [5, 4, 0.99, 3],
  ];
  for (const [length, previous, random, expected] of cases) {
    assert.equal(
      indexAvoiding(length, previous, () => random),
      expected,
      `${length} ${previous} ${random}`,
    );
  }
});

test("entry copy never repeats the example, phrase or hint of the call before", () => {
  const random = seededRandom(11);
  let last = entryCopy(random);
  for (let i = 0; i < 2000; i++) {
    const next = entryCopy(random);
    assert.notEqual(next.example, last.example);
    assert.notEqual(next.phrase, last.phrase);
    assert.notEqual(next.hint, last.hint);
    last = next;
  }
});

test("examples are found by Russian lower-casing, within a category or across all", () => {
  const found = (query: string, category?: string) =>
    findExamples(query, category).map((entry) => `${entry.category}: ${entry.text}`);
  assert.deepEqual(found("ДРУЗ"), [
    "Близкие: Погулял с друзьями",
    "Близкие: Не смог встретиться с друзьями",
    "Близкие: Сходил на свадьбу друзей",
    "Деньги: Разделил расходы за ужин с друзьями",
    "Увлечения: Поиграл с друзьями по сети",
  ]);
  assert.deepEqual(found("  друз ", "Деньги"), ["Деньги: Разделил расходы за ужин с друзьями"]);
  const money = findExamples("", "Деньги");
  assert.equal(money.length, 50);
  assert.ok(money.every((entry) => entry.category === "Деньги"));
  assert.equal(findExamples("", ALL_CATEGORIES).length, 500);
  assert.deepEqual(found("ЁЖИК"), []);
  assert.deepEqual(found("ЕЖИК"), ["Животные и природа: Увидел ежика на вечерней прогулке"]);
  assert.deepEqual(found("зонт", "Дом"), []);
});

test("a shuffle is a permutation that never opens like the last one nor shows the placeholder early", () => {
  const random = seededRandom(3);
  const all = EVENT_EXAMPLES.map((entry) => entry.text).sort();
  let previousFirst = "";
  for (let i = 0; i < 300; i++) {
    const placeholder = EVENT_EXAMPLES[(i * 37) % 500]!.text;
    const list = shuffledExamples(random, placeholder);
    assert.deepEqual(list.map((entry) => entry.text).sort(), all);
    assert.notEqual(list[0]!.text, previousFirst);
    assert.ok(!list.slice(0, 10).some((entry) => entry.text === placeholder));
    previousFirst = list[0]!.text;
  }
});

test("a shuffle whose draw keeps the order moves the last opener and the placeholder away", () => {
  // random 0.999… keeps every position: the order stays as written.
  const keep = () => 0.9999999;
  const first = shuffledExamples(keep, "");
  const second = shuffledExamples(keep, EVENT_EXAMPLES[1]!.text);
  assert.equal(first[0]!.text, EVENT_EXAMPLES[0]!.text);
  // The last opener goes to the end, then the placeholder (now first) does, and the third entry opens.
  assert.equal(second[0]!.text, EVENT_EXAMPLES[2]!.text);
  assert.deepEqual(
    second.slice(-2).map((entry) => entry.text),
    [EVENT_EXAMPLES[0]!.text, EVENT_EXAMPLES[1]!.text],
  );
});

test("day prompts come as a deck: every prompt once per hundred, never twice in a row", () => {
  const random = seededRandom(5);
  const firstHundred = Array.from({ length: 100 }, () => nextDayPrompt(random));
  assert.equal(new Set(firstHundred).size, 100);
  let last = firstHundred.at(-1);
  for (let round = 0; round < 20; round++) {
    const deck = Array.from({ length: 100 }, () => nextDayPrompt(random));
    assert.equal(new Set(deck).size, 100);
    assert.notEqual(deck[0], last);
    last = deck.at(-1);
  }
});

test("day title examples never repeat the previous one", () => {
  const random = seededRandom(9);
  let last = nextDayExample(random);
  for (let i = 0; i < 500; i++) {
    const next = nextDayExample(random);
    assert.notEqual(next, last);
    last = next;
  }
  assert.equal(
    nextDayExample(() => 0.999999),
    DAY_EXAMPLES[49] === last ? DAY_EXAMPLES[0] : DAY_EXAMPLES[49],
  );
});
