// The amount field's text rules: parsing, typing, sign buttons and arrow steps.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  signedEdit,
  acceptsTyping,
  initialAmountText,
  parseSignedInput,
  shownSign,
  steppedAmount,
  withSign,
  type Sign,
} from "../../src/signed-input.js";

const UNREADABLE = "Введи число: не более двух знаков после запятой.";
const TOO_LARGE = "Максимальный вес события — 10 000 000.";

test("amount texts parse to a value and a sign, or a clear error", () => {
  const cases: [string, Sign, number | string, Sign?][] = [
    ["12,5", 1, 12.5, 1],
    ["\u22123", 1, -3, -1],
    ["-3", 1, -3, -1],
    [".5", 1, 0.5, 1],
    ["-0", 1, 0, 1],
    ["0", -1, 0, 1],
    ["5", -1, -5, -1],
    ["+5", -1, 5, 1],
    [" 7 ", 1, 7, 1],
    ["5.", 1, 5, 1],
    ["1,25", 1, 1.25, 1],
    ["10000000", 1, 10000000, 1],
    ["1.234", 1, UNREADABLE],
    ["1,2,3", 1, UNREADABLE],
    ["", 1, UNREADABLE],
    ["-", 1, UNREADABLE],
    ["12 кг", 1, UNREADABLE],
    ["1e3", 1, UNREADABLE],
    ["10000001", 1, TOO_LARGE],
    ["-10000000.01", 1, TOO_LARGE],
  ];
  for (const [text, sign, expected, expectedSign] of cases) {
    const parsed = parseSignedInput(text, sign);
    if (typeof expected === "string") assert.deepEqual(parsed, { ok: false, error: expected }, text);
    else assert.deepEqual(parsed, { ok: true, value: expected, sign: expectedSign }, text);
  }
});

test("while typing, only a sign, digits, one separator and two decimals stay", () => {
  const accepted = ["", "-", "\u2212", "+", "12", "12,", "12.5", "-0.25", ".5", ","];
  const refused = ["12.345", "1.2.3", "--1", "1-", "12 ", "a", "1,2,"];
  for (const text of accepted) assert.ok(acceptsTyping(text), text);
  for (const text of refused) assert.ok(!acceptsTyping(text), text);
});

test("sign buttons rewrite the magnitude; a leading minus keeps the minus shown", () => {
  const cases: [string, Sign, string][] = [
    ["5", -1, "-5"],
    ["-5", 1, "5"],
    ["0", -1, "-0"],
    ["12,5", -1, "-12.5"],
    ["", -1, "-"],
    ["-", 1, ""],
  ];
  for (const [text, sign, expected] of cases) assert.equal(withSign(text, sign), expected, `${text} ${sign}`);
  assert.equal(shownSign("-0"), -1);
  assert.equal(shownSign("\u22120,"), -1);
  assert.equal(shownSign("0.2"), 1);
});

test("arrow steps add or take one, rounded to hundredths; the first text goes through a number", () => {
  assert.equal(steppedAmount("1.1", 1), "2.1");
  assert.equal(steppedAmount("0.3", -1), "-0.7");
  assert.equal(steppedAmount("-0.5", 1), "0.5");
  assert.equal(steppedAmount("abc", 1), "abc");
  assert.equal(initialAmountText(5.0), "5");
  assert.equal(initialAmountText(-2.5), "-2.5");
});

test("an edit keeps the chosen sign unless the user types or deletes the sign", () => {
  // previous text, new text, chosen sign, was a deletion → text and sign after the edit
  const cases: [string, string, 1 | -1, boolean, string, 1 | -1][] = [
    ["-5", "10", -1, false, "-10", -1],
    ["-5", "5", -1, false, "-5", -1],
    ["", "1", -1, false, "-1", -1],
    ["-", "-7,5", -1, false, "-7,5", -1],
    ["-5", "+5", -1, false, "+5", 1],
    ["5", "\u22125", 1, false, "\u22125", -1],
    ["-5", "5", -1, true, "5", 1],
    ["-", "", -1, true, "", 1],
    ["-12", "", -1, true, "", -1],
    ["-12", "-1", -1, true, "-1", -1],
    ["5", "10", 1, false, "10", 1],
  ];
  for (const [previous, text, sign, deleted, afterText, afterSign] of cases) {
    assert.deepEqual(
      signedEdit(previous, text, sign, deleted),
      { text: afterText, sign: afterSign },
      `${previous} → ${text}`,
    );
  }
});
