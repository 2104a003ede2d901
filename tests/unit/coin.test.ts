import { test } from "node:test";
import assert from "node:assert/strict";
import {
  COIN_RIMS,
  COIN_SYMBOLS,
  coinLetters,
  coinSvg,
  hexToHsl,
  hslToHex,
  validateCoin,
  type Coin,
} from "../../src/coin.js";

const MESSAGE = "Некорректное оформление монеты";

test("coin validation", () => {
  const valid: unknown[] = [
    undefined,
    { color: "gold", symbol: "initials" },
    { color: "#A1b2C3", symbol: "hex", rim: "segments", label: "" },
    { color: "copper", symbol: "star", label: "😀😀😀😀😀" },
  ];
  const invalid: unknown[] = [
    null,
    "gold",
    [],
    { color: "golden", symbol: "star" },
    { color: "#12345", symbol: "star" },
    { color: "toString", symbol: "star" },
    { color: "gold", symbol: "constructor" },
    { color: "gold", symbol: "star", rim: "double" },
    { color: "gold", symbol: "star", label: "ABCDEF" },
    { color: "gold", symbol: "star", label: 5 },
    { symbol: "star" },
  ];
  for (const coin of valid) assert.doesNotThrow(() => validateCoin(coin), JSON.stringify(coin));
  for (const coin of invalid)
    assert.throws(() => validateCoin(coin), { message: MESSAGE }, JSON.stringify(coin));
});

test("initials come from the label, else the name, and wide letters get smaller type", () => {
  const cases: [string, Partial<Coin>, string][] = [
    ["Жизнь", {}, "ЖИ"],
    ["  ёлка  ", {}, "ЁЛ"],
    ["Я", {}, "Я"],
    ["   ", {}, "T"],
    ["Путь", { label: "kivo!x" }, "KIVO!"],
    ["Путь", { label: "" }, "ПУ"],
  ];
  for (const [name, coin, letters] of cases) assert.equal(coinLetters(name, coin).letters, letters, name);
  const size = (label: string) => coinLetters("", { label }).size;
  assert.equal(size("A"), 23);
  assert.equal(size("IIIII"), 44 / 2.5);
  assert.equal(size("MMMMM"), 44 / 5.75);
  assert.ok(size("ЖЖ") < size("АА"));
});

test("rims: the solid coin is filled with the tint and draws the symbol dark", () => {
  const solid = coinSvg("Путь", { color: "mint", symbol: "star", rim: "solid" });
  assert.match(solid, /r="30" fill="#37d6aa" stroke="#37d6aa"/);
  assert.match(solid, /stroke="#11151b" stroke-opacity="0.6"/);
  assert.match(solid, /color="#11151b"/);
  const classic = coinSvg("Путь", { color: "#ABCDEF", symbol: "star" });
  assert.match(classic, /r="30" fill="#11151b" stroke="#ABCDEF"/);
  assert.match(classic, /stroke-opacity="0.3" stroke-width="1.5"\/>/);
  assert.match(coinSvg("Путь", { color: "gold", symbol: "star", rim: "segments" }), /stroke-dasharray="5 4"/);
  assert.equal(Object.keys(COIN_RIMS).length, 3);
});

test("every symbol draws something and the default coin shows escaped initials", () => {
  assert.equal(Object.keys(COIN_SYMBOLS).length, 18);
  for (const symbol of Object.keys(COIN_SYMBOLS)) {
    const svg = coinSvg("Путь", { color: "gold", symbol });
    assert.match(svg, /<(path|polygon|rect|circle|ellipse|text)[^>]*>[^]*<\/g><\/svg>$/, symbol);
    assert.match(svg, /class="coin-svg"/);
  }
  assert.match(coinSvg("<b>"), />&lt;B<\/text>/);
  assert.throws(() => coinSvg("x", { color: "nope", symbol: "star" }), { message: MESSAGE });
});

test("slider colours convert between HSL and hex", () => {
  const cases: [number, number, number, string][] = [
    [0, 100, 50, "#ff0000"],
    [120, 100, 25, "#008000"],
    [240, 100, 50, "#0000ff"],
    [360 + 60, 100, 50, "#ffff00"],
    [-120, 100, 50, "#0000ff"],
    [200, 150, -5, "#000000"],
    [0, 0, 100, "#ffffff"],
  ];
  for (const [h, s, l, hex] of cases) assert.equal(hslToHex(h, s, l), hex, `${h} ${s} ${l}`);
  assert.deepEqual(hexToHsl("#37d6aa"), { h: 163, s: 66, l: 53 });
  assert.deepEqual(hexToHsl("#808080"), { h: 0, s: 0, l: 50 });
});
