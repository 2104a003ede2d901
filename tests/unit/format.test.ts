import { test } from "node:test";
import assert from "node:assert/strict";
import { direction, esc, fmt, fullDate, pct, shortDate, signed } from "../../src/app/format.js";
import { icon } from "../../src/app/icons.js";

const NBSP = "\u00a0";
const NNBSP = "\u202f";
// The grouping space of ru-RU differs between ICU versions (no-break or narrow no-break).
const spaces = (text: string) => text.replace(/[\u00a0\u202f]/g, " ");

test("numbers, signs and percents in both locales", () => {
  const cases: [string, string, string, string][] = [
    // call, ru-RU, en-US, description
    ["fmt 1234567.891", `1${NNBSP}234${NNBSP}567,89`, "1,234,567.89", "grouping and two digits"],
    ["fmt -5.5", "−5,5", "−5.5", "true minus sign"],
    ["signed 12.5", "+12,5", "+12.5", "plus sign"],
    ["signed -1000", `−1${NBSP}000`, "−1,000", "minus sign"],
    ["signed 0.004", "0", "0", "rounds to zero without a sign"],
    ["signed -0.004", "0", "0", "negative zero loses its sign"],
    ["pct 3.456", "+3,46%", "+3.46%", "rounded percent"],
    ["pct -50", "−50%", "−50%", "falling percent"],
    ["pct null", "—", "—", "no base"],
  ];
  const call = (expr: string, locale: string) => {
    const [name, raw] = expr.split(" ") as [string, string];
    const value = raw === "null" ? null : Number(raw);
    if (name === "fmt") return fmt(value as number, locale);
    if (name === "signed") return signed(value as number, locale);
    return pct(value, locale);
  };
  for (const [expr, ru, en, what] of cases) {
    assert.equal(spaces(call(expr, "ru-RU")), spaces(ru), `${what} (ru)`);
    assert.equal(call(expr, "en-US"), en, `${what} (en)`);
  }
});

test("direction follows the sign", () => {
  assert.deepEqual(
    [5, -0.01, 0].map((n) => direction(n)),
    ["positive", "negative", "neutral"],
  );
});

test("esc replaces the five markup characters and empties null", () => {
  assert.equal(
    esc(`<a href="x">Tom & 'Jerry'</a>`),
    "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;",
  );
  assert.equal(esc(null), "");
  assert.equal(esc(undefined), "");
  assert.equal(esc(0), "0");
});

test("dates are read at local noon, the Russian year mark is joined with a no-break space", () => {
  assert.equal(fullDate("2024-03-01", "ru-RU"), `1 марта 2024${NBSP}г.`);
  assert.equal(fullDate("2024-12-31", "en-US"), "December 31, 2024");
  assert.equal(shortDate("2024-01-01", "en-US"), "Jan 1");
  assert.equal(shortDate("2024-03-01", "ru-RU"), "1 мар.");
});

test("icons are hidden line drawings and unknown names draw nothing", () => {
  const known = icon("plus", 16);
  assert.match(known, /width="16"/);
  assert.match(known, /aria-hidden="true"/);
  assert.match(known, /<path/);
  assert.doesNotMatch(icon("no-such-icon"), /<path|<rect|<circle/);
});
