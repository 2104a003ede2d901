import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { validateJournal, type Journal } from "../../src/domain.js";
import { assertPriceChange, PRICE_FLOOR } from "../../src/price-policy.js";
import { doc, event } from "../support/journal-fixtures.js";

function graph(initial: number, deltas: [string, number][]): Journal {
  return validateJournal({
    ...doc(),
    settings: { ...doc().settings, initial },
    events: deltas.map(([id, delta], order) => event({ id, order, delta, text: `event ${id}` })),
    days: [],
  });
}

const FLOOR_MESSAGE_START = "Значение не может опуститься ниже 0,01. Запись «";

describe("assertPriceChange", () => {
  test("the floor is one hundredth", () => assert.equal(PRICE_FLOOR, 0.01));

  const cases: [string, Journal | null, Journal, string | null][] = [
    ["an event left at its old deficit passes", graph(10, [["a", -15]]), graph(10, [["a", -15]]), null],
    ["an old deficit raised passes", graph(10, [["a", -15]]), graph(10, [["a", -14]]), null],
    ["an old deficit deepened fails", graph(10, [["a", -15]]), graph(10, [["a", -16]]), FLOOR_MESSAGE_START],
    ["a new event at 0 fails", graph(10, []), graph(10, [["n", -10]]), FLOOR_MESSAGE_START],
    ["a new event at exactly 0.01 passes", graph(10, []), graph(10, [["n", -9.99]]), null],
    [
      "a rise after an edited deficit still counts from the new chain",
      graph(10, [["a", 5]]),
      graph(10, [
        ["a", -11],
        ["b", 1],
      ]),
      FLOOR_MESSAGE_START,
    ],
    [
      "old records under the floor may stay while a later new event must end at 0.01 or more",
      graph(10, [["a", -15]]),
      graph(10, [
        ["a", -15],
        ["b", 5],
      ]),
      FLOOR_MESSAGE_START,
    ],
    [
      "…and a later event that lifts the value over the floor passes",
      graph(10, [["a", -15]]),
      graph(10, [
        ["a", -15],
        ["b", 6],
      ]),
      null,
    ],
    [
      "a new graph with initial 0.001 fails",
      null,
      graph(0, []),
      "Начальное значение должно быть не меньше 0,01.",
    ],
    [
      "lowering an old initial from −3 to −4 fails",
      graph(-3, []),
      graph(-4, []),
      "Начальное значение должно быть не меньше 0,01.",
    ],
    ["raising an old initial from −3 to −2 passes", graph(-3, []), graph(-2, []), null],
  ];
  for (const [name, previous, next, message] of cases) {
    test(name, () => {
      if (message === null) assert.equal(assertPriceChange(previous, next), next);
      else
        assert.throws(
          () => assertPriceChange(previous, next),
          (e: Error) => e.message.startsWith(message),
        );
    });
  }

  test("the message quotes 60 code units of the text, the date and the locale's number", () => {
    const next = validateJournal({
      ...doc(),
      settings: { ...doc().settings, initial: 1234.5 },
      events: [event({ text: "ж".repeat(70), delta: -2234.5 })],
      days: [],
    });
    assert.throws(() => assertPriceChange(null, next), {
      message:
        `${FLOOR_MESSAGE_START}${"ж".repeat(60)}» (2024-01-01) даёт -1\u00a0000. Уменьши спад или исправь предыдущие записи. ` +
        "Падение на 100% и больше недоступно; рост может превышать 100%.",
    });
  });
});
