// Calendar time frames: day, week, month, quarter and year candles over the gap-filled day series.
import type { ComputedEvent, DayCandle } from "./domain.js";
import { calendar, percentage, round, shiftDate } from "./domain.js";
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

const MONDAY = 1;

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

function startsPeriod(date: string, dayOfWeek: number, interval: number): boolean {
  if (interval === WEEK_FRAME) return dayOfWeek === MONDAY;
  return periodStart(date, interval) === date;
}

function openAggregate(key: string, day: DayCandle): Bar {
  return {
    date: key,
    endDate: day.date,
    open: day.open,
    high: day.open,
    low: day.open,
    close: day.open,
    delta: 0,
    percent: percentage(0, day.open),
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

/** The change of a finished bucket; only its last day's close decides it. */
function closeAggregate(bar: Bar): void {
  bar.delta = round(bar.close - bar.open);
  bar.percent = percentage(bar.delta, bar.open);
}

// Calculated events already carry their day's date; only a foreign one is copied.
function withDate(event: ComputedEvent, date: string): ComputedEvent {
  return event.date === date ? event : { ...event, date };
}

/** Day bars, or aggregates whose first bucket starts on its period's first day. */
export function calendarBars(
  series: DayCandle[],
  initial: number,
  start: string,
  end: string,
  interval = DAY_FRAME,
): Bar[] {
  const daily = calendar(series, initial, periodStart(start, interval), end);
  if (interval === DAY_FRAME) return daily;
  // The daily bars are consecutive days that begin on a period start, so a new bucket opens on each
  // later period start; weekdays are counted on rather than read from a date each day.
  const firstWeekday = daily[0] === undefined ? 0 : weekday(daily[0].date);
  const bars: Bar[] = [];
  let current: Bar | undefined;
  daily.forEach((day, i) => {
    if (current === undefined) {
      current = openAggregate(periodStart(day.date, interval), day);
      bars.push(current);
    } else if (startsPeriod(day.date, (firstWeekday + i) % 7, interval)) {
      closeAggregate(current);
      current = openAggregate(day.date, day);
      bars.push(current);
    }
    addDay(current, day);
  });
  if (current !== undefined) closeAggregate(current);
  return bars;
}
