// The starter rhythm: thirty made-up hours before a new graph's first moment, ending exactly on its
// initial value. Display only: no events, no totals, and every real event uses up one candle.
import type { Journal, Starter } from "./domain.js";
import { localDate, localTime, percentage } from "./domain.js";
import { localizeUI } from "./i18n.js";
import { clockLabel, DEFAULT_TIME, minuteOf, type Bar } from "./intraday.js";
import { dateAt, minuteAt } from "./timeline.js";

export const STARTER_CANDLE_MINUTES = 60;

const STARTER_CANDLES = 30;
const STRETCH_MINUTES = STARTER_CANDLES * STARTER_CANDLE_MINUTES;
const KNOT_COUNT = 8;
const TWO_POW_32 = 2 ** 32;
const FIRST_CALENDAR_FRAME = 1440;

export function createStarter(): Starter {
  const [seed = 0] = crypto.getRandomValues(new Uint32Array(1));
  const now = new Date();
  return { remaining: STARTER_CANDLES, seed, at: minuteAt(localDate(now), minuteOf(localTime(now))) };
}

export function starterChoice(): string {
  return localizeUI(
    `<fieldset class="starter-choice"><legend>С чего начать</legend>` +
      `<label class="starter-option"><input type="radio" name="starterMode" value="manual">` +
      `<span class="starter-option-title">Чистый график</span>` +
      `<span class="starter-option-line">Только твои события, с первой записи.</span></label>` +
      `<label class="starter-option"><input type="radio" name="starterMode" value="visual" checked>` +
      `<span class="starter-option-title">Стартовый ритм <small>(рекомендуется)</small></span>` +
      `<span class="starter-option-line">Начало графика построено за тебя. Эти свечи не меняют итог или историю.</span>` +
      `</label></fieldset>`,
  );
}

/** Seven random levels between 0.5 and 1.5 and a last one of exactly 1, from the classic LCG. */
export function starterKnots(seed: number): number[] {
  let state = seed >>> 0;
  const knots: number[] = [];
  for (let i = 0; i < KNOT_COUNT - 1; i++) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    knots.push(0.5 + state / TWO_POW_32);
  }
  knots.push(1);
  return knots;
}

function starterValue(knots: readonly number[], initial: number, origin: number, t: number): number {
  const u = Math.min(1, Math.max(0, (t - origin) / STRETCH_MINUTES));
  if (u === 1) return initial;
  const s = u * (KNOT_COUNT - 1);
  const i = Math.floor(s);
  const f = s - i;
  const smooth = f * f * (3 - 2 * f);
  const ratio = knots[i]! + (knots[i + 1]! - knots[i]!) * smooth;
  return Math.max(0.01, initial * ratio);
}

function firstLiveMinute(journal: Journal): number {
  let first = Infinity;
  for (const event of journal.events) {
    if (event.deletedAt !== null) continue;
    first = Math.min(first, minuteAt(event.date, minuteOf(event.time ?? DEFAULT_TIME)));
  }
  return first;
}

export function starterBars(
  journal: Journal,
  interval: number,
  windowStart: number,
  windowEnd: number,
): Bar[] {
  const starter = journal.settings.starter;
  if (starter === undefined || starter.remaining <= 0 || interval >= FIRST_CALENDAR_FRAME) return [];
  const anchor = Math.floor(Math.min(starter.at, firstLiveMinute(journal)) / interval) * interval;
  const origin = anchor - STRETCH_MINUTES;
  const shownStart = origin + (STARTER_CANDLES - starter.remaining) * STARTER_CANDLE_MINUTES;
  const knots = starterKnots(starter.seed);
  const initial = journal.settings.initial;
  const valueAt = (t: number): number => starterValue(knots, initial, origin, t);
  const bars: Bar[] = [];
  for (let from = Math.floor(shownStart / interval) * interval; from < anchor; from += interval) {
    const a = Math.max(from, shownStart);
    const to = Math.min(anchor, from + interval);
    if (to <= windowStart || a >= windowEnd) continue;
    const open = valueAt(a);
    const close = valueAt(to);
    let high = Math.max(open, close);
    let low = Math.min(open, close);
    for (let minute = a; minute < to; minute++) {
      const value = valueAt(minute);
      if (value > high) high = value;
      if (value < low) low = value;
    }
    const date = dateAt(from);
    const midnight = minuteAt(date);
    const delta = close - open;
    bars.push({
      date,
      time: clockLabel(from - midnight),
      endTime: clockLabel(to - midnight),
      startMinute: from - midnight,
      endMinute: to - midnight,
      from,
      to,
      open,
      close,
      high,
      low,
      delta,
      percent: percentage(delta, open),
      recorded: false,
      synthetic: true,
      starter: true,
      intraday: true,
      events: [],
      realDelta: 0,
      title: localizeUI("Стартовый ритм"),
      note: "",
    });
  }
  return bars;
}
