// Clock functions, the bar record every chart uses, and the bars of one day at a minute interval.
import type { ComputedEvent, DayCandle } from "./domain.js";
import { percentage, round } from "./domain.js";
import { recordedGroups, rhythmBars, type RawBar } from "./rhythm.js";

/** One chart candle; producers fill the fields that belong to them and leave the rest absent. */
export interface Bar {
  date: string;
  endDate?: string;
  time?: string;
  endTime?: string;
  open: number;
  high: number;
  low: number;
  close: number;
  delta: number;
  percent: number | null;
  recorded: boolean;
  synthetic?: boolean;
  intraday?: boolean;
  future?: boolean;
  starter?: boolean;
  aggregate?: boolean;
  title: string;
  note: string;
  events: ComputedEvent[];
  realDelta?: number;
  startMinute?: number;
  endMinute?: number;
  from?: number;
  to?: number;
  decorativeExtrema?: boolean;
}

export const MINUTE_INTERVALS: readonly number[] = [1, 5, 15, 60, 240];

export const DEFAULT_TIME = "12:00";

/** Unsupported intervals are a programming error, so the message is not localised. */
export function assertMinuteInterval(interval: number): void {
  if (!MINUTE_INTERVALS.includes(interval)) throw new Error("Unsupported interval");
}

/** Minute of day of a clock time HH:MM. */
export function minuteOf(time: string): number {
  const at = (i: number) => time.charCodeAt(i) - 48;
  return (at(0) * 10 + at(1)) * 60 + at(3) * 10 + at(4);
}

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

function formatClock(n: number): string {
  return `${pad2(Math.floor(n / 60))}:${pad2(n % 60)}`;
}

// Every bar needs two labels, and a day has only 1441 of them.
const DAY_LABELS = Array.from({ length: 1441 }, (_, n) => formatClock(n));

/** HH:MM of a minute count; 1440 reads 24:00. */
export function clockLabel(n: number): string {
  return DAY_LABELS[n] ?? formatClock(n);
}

/** The sum of the events' point changes in cents. */
export function realDeltaOf(events: readonly ComputedEvent[]): number {
  let sum = 0;
  for (const event of events) sum += event.delta;
  return round(sum);
}

/**
 * A minute bar from a raw rhythm bar. Its clock fields count from `origin` (the calendar minute of
 * its day's midnight, or 0 for bars already in minutes of the day); timeline bars also keep their
 * calendar span as `from` and `to`.
 */
export function minuteBar(
  raw: RawBar<ComputedEvent>,
  interpolate: boolean,
  date: string,
  origin: number,
  title: string,
  withSpan: boolean,
): Bar {
  const startMinute = raw.from - origin;
  const endMinute = raw.to - origin;
  const delta = raw.close - raw.open;
  const bar: Bar = {
    date,
    time: clockLabel(startMinute),
    endTime: clockLabel(endMinute),
    open: raw.open,
    high: raw.high,
    low: raw.low,
    close: raw.close,
    delta,
    percent: percentage(delta, raw.open),
    recorded: raw.events.length > 0,
    synthetic: interpolate,
    intraday: true,
    title,
    note: "",
    events: raw.events,
    realDelta: realDeltaOf(raw.events),
    startMinute,
    endMinute,
  };
  if (withSpan) {
    bar.from = raw.from;
    bar.to = raw.to;
  }
  return bar;
}

export interface IntradayOptions {
  interpolate?: boolean;
  until?: number;
  strength?: number;
  visualEmpty?: boolean;
}

/** The bars of one day in minutes of that day; offered to callers, the chart uses the timeline. */
export function intraday(day: DayCandle, interval = 1, options: IntradayOptions = {}): Bar[] {
  assertMinuteInterval(interval);
  const { interpolate = true, strength = 4, visualEmpty = false } = options;
  let until = Math.min(1440, Math.max(1, Math.floor(options.until ?? 1440)));
  const events = day.events.map((event) => ({
    at: minuteOf(event.time ?? DEFAULT_TIME),
    before: event.before,
    after: event.after,
    delta: event.delta,
    date: event.date,
    time: event.time,
    id: event.id,
    source: event,
  }));
  if (events.length === 0 && !(visualEmpty && interpolate)) return [];
  for (const event of events) until = Math.max(until, event.at + 1);
  const groups = recordedGroups(events, interval, until);
  const title = day.title || "";
  return rhythmBars(groups, day.open, interval, 0, until, interpolate, strength).map((raw) =>
    minuteBar(raw, interpolate, day.date, 0, title, false),
  );
}
