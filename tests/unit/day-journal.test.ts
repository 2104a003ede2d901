import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  dayCandleOf,
  markedMatches,
  matchingDays,
  orderedEvents,
  recentEvents,
  rememberFor,
  swappedWithNeighbour,
  toggledFavorites,
} from "../../src/day-journal.js";
import { calculate, validateJournal, type Journal, type JournalEvent } from "../../src/domain.js";
import { day, doc, event } from "../support/journal-fixtures.js";

function journalOf(
  events: Record<string, unknown>[],
  days: Record<string, unknown>[] = [],
  initial = 100,
): Journal {
  const base = doc();
  return validateJournal({ ...base, settings: { ...base.settings, initial }, events, days });
}

describe("dayCandleOf", () => {
  const journal = journalOf([
    event({ id: "a", date: "2024-03-01", delta: 10 }),
    event({ id: "b", date: "2024-03-05", delta: -4 }),
  ]);
  const candles = calculate(journal);

  test("a recorded day is its candle", () =>
    assert.equal(dayCandleOf(candles, "2024-03-05", 100), candles[1]));

  const cases: [string, string, number, number | null][] = [
    ["before the first record: the initial value", "2024-02-01", 100, 0],
    ["between records: the last earlier close", "2024-03-03", 110, 0],
    ["after the last record", "2024-04-01", 106, 0],
  ];
  for (const [name, date, value, percent] of cases) {
    test(name, () => {
      const day = dayCandleOf(candles, date, 100);
      assert.deepEqual(
        { recorded: day.recorded, open: day.open, close: day.close, delta: day.delta, percent: day.percent },
        { recorded: false, open: value, close: value, delta: 0, percent },
      );
      assert.deepEqual([day.events, day.title, day.note], [[], "", ""]);
    });
  }

  test("on a value of 0 the percent is undefined", () => {
    assert.equal(dayCandleOf([], "2024-01-01", 0).percent, null);
  });
});

describe("orderedEvents", () => {
  const events = [
    event({ id: "early", time: "08:00", order: 0, createdAt: "2024-01-01T10:00:00.000Z" }),
    event({ id: "late", time: "20:00", order: 1, createdAt: "2024-01-01T09:00:00.000Z" }),
    event({
      id: "pressed",
      time: "12:00",
      order: 2,
      createdAt: "2024-01-01T08:00:00.000Z",
      quickMove: { direction: "up", count: 3, stage: 1, variant: 0, lastAt: "2024-01-01T11:00:00.000Z" },
    }),
    event({ id: "same-moment", time: "09:00", order: 3, createdAt: "2024-01-01T10:00:00.000Z" }),
  ] as JournalEvent[];

  test("newest entry or press first, then the higher order", () =>
    assert.deepEqual(
      orderedEvents(events, "newest").map((e) => e.id),
      ["pressed", "same-moment", "early", "late"],
    ));
  test("by time keeps the computed order", () =>
    assert.deepEqual(
      orderedEvents(events, "time").map((e) => e.id),
      events.map((e) => e.id),
    ));
});

describe("toggledFavorites", () => {
  test("adds in ascending order and removes", () => {
    assert.deepEqual(toggledFavorites(undefined, "2024-05-02"), ["2024-05-02"]);
    assert.deepEqual(toggledFavorites(["2024-05-02", "2024-06-01"], "2024-05-20"), [
      "2024-05-02",
      "2024-05-20",
      "2024-06-01",
    ]);
    assert.deepEqual(toggledFavorites(["2024-05-02", "2024-05-20"], "2024-05-02"), ["2024-05-20"]);
  });
  test("toggling twice leaves the list as it was", () => {
    const list = ["2023-01-01", "2024-02-02"];
    assert.deepEqual(toggledFavorites(toggledFavorites(list, "2023-06-15"), "2023-06-15"), list);
  });
});

describe("recentEvents", () => {
  const journal = journalOf([
    event({ id: "a1", date: "2024-03-01", time: "09:00", delta: 1 }),
    event({ id: "b1", date: "2024-03-02", time: "08:00", order: 0, delta: 2 }),
    event({ id: "b2", date: "2024-03-02", time: "18:00", order: 1, delta: 3 }),
    event({
      id: "gone",
      date: "2024-03-02",
      time: "19:00",
      order: 2,
      delta: 3,
      deletedAt: "2024-03-03T00:00:00.000Z",
    }),
  ]);
  const candles = calculate(journal);

  test("newest day first, a day's events in reverse of its order, deleted ones left out", () =>
    assert.deepEqual(
      recentEvents(candles).map(({ date, event }) => `${date} ${event.id} ${event.after}`),
      ["2024-03-02 b2 106", "2024-03-02 b1 103", "2024-03-01 a1 101"],
    ));
  test("at most the limit", () =>
    assert.deepEqual(
      recentEvents(candles, 2).map(({ event }) => event.id),
      ["b2", "b1"],
    ));
});

describe("matchingDays", () => {
  const journal = journalOf(
    [
      event({ id: "a", date: "2024-05-19", text: "Простуда" }),
      event({ id: "b", date: "2024-05-20", text: "İstanbul trip" }),
      event({ id: "c", date: "2024-06-01", text: "Лето" }),
    ],
    [day({ id: "d", date: "2024-05-19", title: "", note: "Лежал с книгой ДЮНЫ" })],
  );
  const candles = calculate(journal);
  const cases: [string, string, string, string[]][] = [
    ["a note word in another case", "дюны", "ru-RU", ["2024-05-19"]],
    ["an event text", "ПРОСТУДА", "ru-RU", ["2024-05-19"]],
    ["a date prefix", "2024-05", "ru-RU", ["2024-05-20", "2024-05-19"]],
    // Turkish folds the dotted capital İ to a plain i; other locales keep a combining dot.
    ["the locale's case folding: Turkish", "istanbul", "tr-TR", ["2024-05-20"]],
    ["the locale's case folding: English", "istanbul", "en-US", []],
    ["an empty query: every day, newest first", "  ", "ru-RU", ["2024-06-01", "2024-05-20", "2024-05-19"]],
    ["no match", "марсоход", "ru-RU", []],
  ];
  for (const [name, query, locale, expected] of cases) {
    test(name, () =>
      assert.deepEqual(
        matchingDays(candles, query, locale).map((candle) => candle.date),
        expected,
      ),
    );
  }
});

describe("swappedWithNeighbour", () => {
  const journal = journalOf([
    event({ id: "first", date: "2024-01-01", time: "08:00", order: 0 }),
    event({ id: "gone", date: "2024-01-01", time: "09:00", order: 1, deletedAt: "2024-01-02T00:00:00.000Z" }),
    event({ id: "second", date: "2024-01-01", time: "12:30", order: 2 }),
    event({ id: "other-day", date: "2024-01-02", time: "07:00", order: 0 }),
  ]);
  const now = "2024-02-01T00:00:00.000Z";

  test("moving down swaps time and order with the next live event and stamps both", () => {
    const moved = swappedWithNeighbour(journal, "first", 1, now)!;
    const pick = (id: string) => moved.events.find((e) => e.id === id)!;
    assert.deepEqual([pick("first").time, pick("first").order, pick("first").updatedAt], ["12:30", 2, now]);
    assert.deepEqual(
      [pick("second").time, pick("second").order, pick("second").updatedAt],
      ["08:00", 0, now],
    );
    assert.equal(pick("gone").updatedAt, journal.events[1]!.updatedAt);
    assert.equal(journal.events[0]!.time, "08:00", "the original is untouched");
  });
  test("no neighbour: nothing to move", () => {
    assert.equal(swappedWithNeighbour(journal, "first", -1, now), null);
    assert.equal(swappedWithNeighbour(journal, "second", 1, now), null);
    assert.equal(swappedWithNeighbour(journal, "other-day", 1, now), null);
  });
});

test("rememberFor keeps the newest entries up to the limit", () => {
  const memory = new Map<string, number>();
  for (let i = 1; i <= 181; i++) rememberFor(memory, `d${i}`, i);
  assert.equal(memory.size, 180);
  assert.equal(memory.has("d1"), false);
  assert.equal(memory.get("d181"), 181);
});

test("search marks each match as written, escaped, in any case", () => {
  const cases: [string, string, string][] = [
    ["Лежал с книгой Дюны", "дЮНЫ", "Лежал с книгой <mark>Дюны</mark>"],
    ["да, да и нет", "да", "<mark>да</mark>, <mark>да</mark> и нет"],
    ["<b>Кофе</b>", "кофе", "&lt;b&gt;<mark>Кофе</mark>&lt;/b&gt;"],
    ["Прогулка", "", "Прогулка"],
    ["Прогулка", "марс", "Прогулка"],
  ];
  for (const [text, query, expected] of cases)
    assert.equal(markedMatches(text, query, "ru-RU"), expected, text);
});
