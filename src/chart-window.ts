// Which bars a chart frame shows: the calendar or minute window, the pan limit, the warm-up for
// averages and Heikin-Ashi, the time-label rhythm and the live tick. Pure: the panel feeds it state.
import { daysSinceEpoch, shiftDate, type DayCandle, type Journal } from "./domain.js";
import type { Bar } from "./intraday.js";
import { DAY_FRAME, calendarBars, periodStart } from "./calendar-bars.js";
import { appendFutureBars } from "./chart-future.js";
import { heikinAshi } from "./chart-view.js";
import { LATEST_VIEW_DATE } from "./chart-interaction.js";
import { logicalToTime, type LogicalRange } from "./chart-navigation.js";
import { starterBars } from "./starter.js";
import { MAX_BARS, dateAt, minuteAt, movingAverage, timeline } from "./timeline.js";
import { visualCandle } from "./visual-candles.js";

/** Above this many visible bars candles and volume go to one canvas. */
export const DENSE_BARS = 500;
export const AVERAGE_PERIODS: readonly number[] = [7, 14, 28];
export const DEFAULT_AVERAGE_LENGTH = 14;
const MAX_CALENDAR_DAYS = 36500;
const HEIKIN_WARMUP = 96;
const AVERAGE_WARMUP = 28;
const LABEL_SPACING = 115;
const LABEL_GAP = 10;

/** The end of the current clock minute as a calendar minute. */
export function nowMinuteAt(moment: Date): number {
  const date = `${moment.getFullYear()}-${pad2(moment.getMonth() + 1)}-${pad2(moment.getDate())}`;
  return minuteAt(date, moment.getHours() * 60 + moment.getMinutes()) + 1;
}

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

/** The observed end: now, or just after the latest event when one lies in the future. */
export function chartHorizon(nowMinute: number, observations: readonly { at: number }[]): number {
  return Math.max(nowMinute, latestObservationEnd(observations));
}

// Every chart frame asks; the list only changes with a recalculated journal, as a new array.
const observationEnds = new WeakMap<readonly { at: number }[], number>();

function latestObservationEnd(observations: readonly { at: number }[]): number {
  let end = observationEnds.get(observations);
  if (end === undefined) {
    end = -Infinity;
    for (const observation of observations) end = Math.max(end, observation.at + 1);
    observationEnds.set(observations, end);
  }
  return end;
}

export interface WindowView {
  interval: number;
  span: number;
  end: string;
  intradayCount: number;
  intradayEnd: number | null;
  horizontalViewport: LogicalRange | null;
  autoLayout: boolean;
}

export interface WindowContext {
  series: readonly DayCandle[];
  today: string;
  horizon: number;
  chartDensity?: number;
}

function isCalendar(interval: number): boolean {
  return interval >= DAY_FRAME;
}

function earliestDay({ series, today }: WindowContext): string {
  return series[0]?.date ?? today;
}

function latestDay({ series, today }: WindowContext): string {
  const last = series.at(-1)?.date;
  return last !== undefined && last > today ? last : today;
}

/** How far right the user may pan: a calendar date or a calendar minute. */
export function maxPanEnd(view: WindowView, context: WindowContext): string | number {
  if (!isCalendar(view.interval)) {
    return context.horizon + Math.max(view.interval * 8, view.intradayCount * 3);
  }
  const span = view.span || context.chartDensity || 45;
  const days = Math.max(14, span * Math.max(1, Math.round(view.interval / DAY_FRAME)) * 3);
  // A wide year frame would reach past the year 9999, where dates no longer compare as text.
  const latest = latestDay(context);
  return shiftDate(latest, Math.min(days, daysSinceEpoch(LATEST_VIEW_DATE) - daysSinceEpoch(latest)));
}

export interface CalendarWindow {
  start: string;
  end: string;
  /** The right-edge date as clamped, to be stored back. */
  storedEnd: string;
}

function clampDate(date: string, low: string, high: string): string {
  return date < low ? low : date > high ? high : date;
}

function limitSpan(start: string, end: string): string {
  const earliest = shiftDate(end, -(MAX_CALENDAR_DAYS - 1));
  return start < earliest ? earliest : start;
}

export function calendarWindow(view: WindowView, context: WindowContext): CalendarWindow {
  const viewport = view.horizontalViewport;
  if (viewport) {
    const start = dateAt(logicalToTime(viewport.from - 0.5, view.interval));
    const end = dateAt(logicalToTime(viewport.to + 0.5, view.interval));
    return { start: limitSpan(start, end), end, storedEnd: view.end };
  }
  const earliest = earliestDay(context);
  if (view.autoLayout) {
    const start = shiftDate(context.today, -(view.span - 1));
    return {
      start: limitSpan(start < earliest ? earliest : start, context.today),
      end: context.today,
      storedEnd: view.end,
    };
  }
  const end = clampDate(view.end, earliest, maxPanEnd(view, context) as string);
  return { start: limitSpan(shiftDate(end, -(view.span - 1)), end), end, storedEnd: end };
}

export interface MinuteWindow {
  start: number;
  end: number;
}

export function minuteWindow(view: WindowView, context: WindowContext): MinuteWindow {
  const viewport = view.horizontalViewport;
  if (viewport) {
    // Whole minutes at both edges, so that no bar starts or ends inside a minute.
    return {
      start: Math.floor(viewport.from - 0.5) * view.interval,
      end: Math.ceil(logicalToTime(viewport.to + 0.5, view.interval)),
    };
  }
  const earliest = minuteAt(earliestDay(context));
  const limit = maxPanEnd(view, context) as number;
  const end = Math.min(limit, Math.max(earliest + 1, view.intradayEnd ?? context.horizon));
  return { start: end - view.intradayCount, end };
}

export interface FrameBars {
  bars: Bar[];
  /** The window's right edge: a calendar date or a calendar minute, to be stored back. */
  end: string | number;
}

/** The real bars of the window: calendar bars, or minute bars with future and starter bars. */
export function windowBars(
  journal: Journal,
  series: DayCandle[],
  view: WindowView,
  context: WindowContext,
): FrameBars {
  const initial = journal.settings.initial;
  if (isCalendar(view.interval)) {
    const window = calendarWindow(view, context);
    return {
      bars: calendarBars(series, initial, window.start, window.end, view.interval),
      end: window.storedEnd,
    };
  }
  const { start, end } = minuteWindow(view, context);
  const settings = journal.settings;
  const real = timeline(
    series,
    initial,
    view.interval,
    start,
    end,
    settings.interpolate,
    context.horizon,
    settings.rhythmStrength ?? 4,
  );
  const lastClose = series.at(-1)?.close ?? initial;
  const withFuture = appendFutureBars(real, start, end, context.horizon, view.interval, lastClose);
  // A window of 2 400 logical bars touches one more bar at each edge; the oldest ones give way.
  const bars = [...starterBars(journal, view.interval, start, end), ...withFuture];
  return { bars: bars.length > MAX_BARS ? bars.slice(-MAX_BARS) : bars, end };
}

export interface WarmupInput {
  journal: Journal;
  series: DayCandle[];
  interval: number;
  nowMinute: number;
  heikin: boolean;
  averages: boolean;
}

/** The few bars before the first visible one that averages and Heikin-Ashi need to settle. */
export function warmupPrefix(first: Bar | undefined, input: WarmupInput): Bar[] {
  if (first === undefined || (!input.heikin && !input.averages)) return [];
  const count = input.heikin ? HEIKIN_WARMUP : AVERAGE_WARMUP;
  const { journal, series, interval } = input;
  if (isCalendar(interval)) {
    const days = Math.ceil((interval / DAY_FRAME) * count);
    return calendarBars(
      series,
      journal.settings.initial,
      shiftDate(first.date, -days),
      shiftDate(first.date, -1),
      interval,
    );
  }
  const to = first.from ?? minuteAt(first.date);
  const settings = journal.settings;
  return timeline(
    series,
    settings.initial,
    interval,
    to - count * interval,
    to,
    settings.interpolate,
    input.nowMinute,
    settings.rhythmStrength ?? 4,
  );
}

export interface ChartViewInput {
  prefix: readonly Bar[];
  bars: readonly Bar[];
  heikin: boolean;
  periods: readonly number[];
  /** First day of the series, or today. */
  firstDay: string;
  interval: number;
}

export interface ChartViewBars {
  visualBars: Bar[];
  averages: Map<number, (number | null)[]>;
}

/** Display bars (decorative wicks, Heikin-Ashi) and averages on the display closes. */
export function prepareChartView(input: ChartViewInput): ChartViewBars {
  const { prefix, bars, periods } = input;
  if (bars.length === 0) return { visualBars: [], averages: new Map() };
  const raw = [...prefix, ...bars].map(visualCandle);
  const display = input.heikin ? heikinAshi(raw) : raw;
  const averages = new Map<number, (number | null)[]>();
  const observedFrom = periodStart(input.firstDay, input.interval);
  let firstObserved = display.findIndex((bar) => (bar.endDate ?? bar.date) >= observedFrom);
  if (firstObserved < 0) firstObserved = display.length;
  for (const period of periods) {
    const values = [
      ...new Array<null>(firstObserved).fill(null),
      ...movingAverage(display.slice(firstObserved), period),
    ];
    averages.set(period, values.slice(prefix.length));
  }
  return { visualBars: display.slice(prefix.length), averages };
}

/** Stored periods: known periods only, once each, else the stored length alone. */
export function parseAveragePeriods(stored: unknown, length: number): number[] {
  if (!Array.isArray(stored)) return [length];
  const periods = AVERAGE_PERIODS.filter((period) => stored.includes(period));
  return periods.length ? periods : [length];
}

export function parseAverageLength(stored: string | null): number {
  const length = AVERAGE_PERIODS.find((period) => String(period) === stored);
  return length ?? DEFAULT_AVERAGE_LENGTH;
}

export interface AverageChoice {
  showAverage: boolean;
  periods: number[];
}

/** Pressing a period button: show it alone, remove it, or add it in order. */
export function toggleAveragePeriod(
  showAverage: boolean,
  periods: readonly number[],
  period: number,
): AverageChoice {
  if (!showAverage) return { showAverage: true, periods: [period] };
  if (periods.includes(period)) {
    const rest = periods.filter((p) => p !== period);
    return rest.length ? { showAverage: true, periods: rest } : { showAverage: false, periods: [...periods] };
  }
  return { showAverage: true, periods: [...periods, period].sort((a, b) => a - b) };
}

/** Every k-th bar gets a time label, so labels stand about 115 units apart. */
export function timeLabelEvery(step: number): number {
  return Math.max(1, Math.ceil(LABEL_SPACING / step));
}

export interface LabelBox {
  x: number;
  width: number;
}

/** Labels moved back inside the plot; one beginning less than 10 units after the last kept one is dropped. */
export function fitTimeLabels(labels: readonly LabelBox[], left: number, right: number): (number | null)[] {
  let lastEnd = -Infinity;
  return labels.map(({ x, width }) => {
    const start = Math.max(left, Math.min(x, right - width));
    if (start < lastEnd + LABEL_GAP) return null;
    lastEnd = start + width;
    return start;
  });
}

export interface LiveView {
  interval: number;
  end: string;
  intradayEnd: number | null;
  selected: string;
}

export type LiveStep = { draw: false } | { draw: true; end?: string; intradayEnd?: number };

/**
 * One live tick after `previous`: a minute chart that follows the clock moves to now, a calendar
 * window that ended on the old today rolls over; a window moved into the past stays.
 */
export function liveStep(view: LiveView, now: number, previous: number, today: string): LiveStep {
  if (view.selected > today) return { draw: false };
  if (view.intradayEnd !== null && view.intradayEnd > now + 1) return { draw: false };
  if (!isCalendar(view.interval)) {
    const following = view.intradayEnd === null || view.intradayEnd >= previous;
    return following ? { draw: true, intradayEnd: now } : { draw: false };
  }
  return view.end === dateAt(previous - 1) ? { draw: true, end: today } : { draw: false };
}
