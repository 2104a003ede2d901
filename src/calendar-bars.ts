// Calendar time frames: day, week, month, quarter and year candles over the gap-filled day series.
import type { ComputedEvent, DayCandle } from "./domain.js";
import { calendar, dateFromDays, daysSinceEpoch, percentage, round, shiftDate } from "./domain.js";
import { localizeUI } from "./i18n.js";
import type { Bar } from "./intraday.js";

export interface Timeframe {
  minutes: number;
  label: string;
  description: string;
}

export const DAY_FRAME = 1440;
export const WEEK_FRAME = 10080;
export const MONTH_FRAME = 43200;
export const QUARTER_FRAME = 129600;
export const YEAR_FRAME = 525600;

// The language is fixed for the page's life, so the texts are localised once.
export const TIMEFRAMES: readonly Timeframe[] = [
  [1, "1м", "1 минута"],
  [5, "5м", "5 минут"],
  [15, "15м", "15 минут"],
  [60, "1ч", "1 час"],
  [240, "4ч", "4 часа"],
  [DAY_FRAME, "1д", "1 день"],
  [WEEK_FRAME, "1н", "1 неделя"],
  [MONTH_FRAME, "1мес", "1 месяц"],
  [QUARTER_FRAME, "3мес", "3 месяца"],
  [YEAR_FRAME, "1г", "1 год"],
].map(([minutes, label, description]) => ({
  minutes: minutes as number,
  label: localizeUI(label as string),
  description: localizeUI(description as string),
}));

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

/** Sunday 0 … Saturday 6 of a date read as a UTC calendar date. */
function weekday(date: string): number {
  return new Date(`${date}T12:00:00.000Z`).getUTCDay();
}

export function mondayOf(date: string): string {
  return shiftDate(date, -((weekday(date) + 6) % 7));
}

/** The first date of the period of the frame that contains the date. */
export function periodStart(date: string, interval: number): string {
  if (interval === WEEK_FRAME) return mondayOf(date);
  if (interval < MONTH_FRAME) return date;
  const month = Number(date.slice(5, 7));
  const first = interval >= YEAR_FRAME ? 1 : interval >= QUARTER_FRAME ? month - ((month - 1) % 3) : month;
  return `${date.slice(0, 4)}-${pad2(first)}-01`;
}

/** The first date of the period after the one that starts on `key`. */
function nextPeriodStart(key: string, interval: number): string {
  if (interval < MONTH_FRAME) return shiftDate(key, interval === WEEK_FRAME ? 7 : 1);
  const months = interval >= YEAR_FRAME ? 12 : interval >= QUARTER_FRAME ? 3 : 1;
  const monthIndex = Number(key.slice(0, 4)) * 12 + Number(key.slice(5, 7)) - 1 + months;
  return `${String(Math.floor(monthIndex / 12)).padStart(4, "0")}-${pad2((monthIndex % 12) + 1)}-01`;
}

function openAggregate(key: string, open: number): Bar {
  return {
    date: key,
    endDate: key,
    open,
    high: open,
    low: open,
    close: open,
    delta: 0,
    percent: percentage(0, open),
    recorded: false,
    aggregate: true,
    title: "",
    note: "",
    events: [],
  };
}

function addDay(bar: Bar, day: DayCandle): void {
  bar.endDate = day.date;
  bar.close = day.close;
  if (day.high > bar.high) bar.high = day.high;
  if (day.low < bar.low) bar.low = day.low;
  bar.recorded = bar.recorded || day.recorded;
  for (const event of day.events) bar.events.push(withDate(event, day.date));
}

/** Days without records up to `last`: each holds the carried value. */
function addFlatDays(bar: Bar, value: number, last: string): void {
  bar.endDate = last;
  bar.close = value;
  if (value > bar.high) bar.high = value;
  if (value < bar.low) bar.low = value;
}

/** The change of a finished bucket; only its last day's close decides it. */
function closeAggregate(bar: Bar): void {
  bar.delta = round(bar.close - bar.open);
  bar.percent = percentage(bar.delta, bar.open);
}

// Calculated events already carry their day's date; only a foreign one is copied.
function withDate(event: ComputedEvent, date: string): ComputedEvent {
  return event.date === date ? event : { ...event, date };
}

/**
 * The buckets of the gap-filled day series from `first` (a period start) to `end`, made without a
 * filler candle per day: a run of days without records only carries the value on, so it is added
 * at once, as the same days one by one would add it.
 */
function aggregateBars(
  series: DayCandle[],
  initial: number,
  first: string,
  end: string,
  interval: number,
): Bar[] {
  let value = initial;
  let next = 0;
  while (next < series.length && series[next]!.date < first) value = series[next++]!.close;
  const lastDay = daysSinceEpoch(end);
  const bars: Bar[] = [];
  for (let key = first; key <= end;) {
    const following = nextPeriodStart(key, interval);
    const bucketLast = Math.min(daysSinceEpoch(following) - 1, lastDay);
    let bar: Bar | undefined;
    let covered = daysSinceEpoch(key) - 1; // the last day already added
    for (; next < series.length; next++) {
      const day = series[next]!;
      const dayNumber = daysSinceEpoch(day.date);
      if (dayNumber > bucketLast) break;
      if (dayNumber > covered + 1) {
        bar ??= openAggregate(key, value);
        addFlatDays(bar, value, dateFromDays(dayNumber - 1));
      }
      bar ??= openAggregate(key, day.open);
      addDay(bar, day);
      value = day.close;
      covered = dayNumber;
    }
    if (covered < bucketLast) {
      bar ??= openAggregate(key, value);
      addFlatDays(bar, value, bucketLast === lastDay ? end : dateFromDays(bucketLast));
    }
    closeAggregate(bar!);
    bars.push(bar!);
    key = following;
  }
  return bars;
}

/** Day bars, or aggregates whose first bucket starts on its period's first day. */
export function calendarBars(
  series: DayCandle[],
  initial: number,
  start: string,
  end: string,
  interval = DAY_FRAME,
): Bar[] {
  const first = periodStart(start, interval);
  if (interval === DAY_FRAME) return calendar(series, initial, first, end);
  return aggregateBars(series, initial, first, end, interval);
}
