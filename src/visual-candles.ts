// Decorative wicks: display copies of bars, never fed back into values, totals or storage.
import type { Bar } from "./intraday.js";
import { rhythmSeed } from "./rhythm.js";

/** Shortest round-trip decimal text, written out in full where the default would use an exponent. */
export function decimalText(n: number): string {
  const text = String(n);
  if (!/e/i.test(text)) return text;
  const [mantissa = "", exponentText = "0"] = text.split(/e/i);
  const negative = mantissa.startsWith("-");
  const [whole = "", fraction = ""] = mantissa.replace("-", "").split(".");
  const digits = whole + fraction;
  const point = whole.length + Number(exponentText);
  const body =
    point <= 0
      ? `0.${"0".repeat(-point)}${digits}`
      : point >= digits.length
        ? digits + "0".repeat(point - digits.length)
        : `${digits.slice(0, point)}.${digits.slice(point)}`;
  return negative ? `-${body}` : body;
}

function isRhythmGap(bar: Bar): boolean {
  return bar.intraday === true && bar.synthetic === true && !bar.recorded && bar.starter !== true;
}

export function visualCandle(bar: Bar): Bar {
  if (bar.future === true || (!bar.recorded && bar.synthetic !== true)) return bar;
  // A sampled rhythm gap already has a bounded wick; a level-based one could dwarf a tiny event.
  if (isRhythmGap(bar)) return { ...bar, decorativeExtrema: true };
  const seed = rhythmSeed(`${bar.date}|${bar.time ?? ""}|${decimalText(bar.open)}|${decimalText(bar.close)}`);
  const body = Math.abs(bar.close - bar.open);
  const unit = Math.max(Math.abs(bar.open), Math.abs(bar.close), 0.01);
  const tail = bar.recorded
    ? Math.max(body, bar.high - bar.low) * 0.16
    : Math.max(body * 0.16, unit * 0.0007);
  const upper = tail * (0.65 + (seed % 101) / 100);
  const lower = tail * (0.65 + ((seed >>> 8) % 101) / 100);
  const bottom = Math.min(bar.low, bar.open, bar.close) - lower;
  return {
    ...bar,
    high: Math.max(bar.high, bar.open, bar.close) + upper,
    low: bar.low >= 0.01 ? Math.max(0.01, bottom) : bottom,
    decorativeExtrema: true,
  };
}
