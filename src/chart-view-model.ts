// The chart's view: which window of time it shows and how its price range is chosen. ChartView is
// the only code that changes these fields; the shell reads them and asks ChartView for every move.
// Pure: the clock, the journal and the frame on screen come in as arguments.
import type { PriceRange } from "./chart-view.js";
import type { WindowView } from "./chart-window.js";
import type { LiveStep } from "./chart-window.js";
import { logicalToTime, timeToLogical, type LogicalRange } from "./chart-navigation.js";
import { clampLogicalView, zoomView, MAX_VIEW_DAYS } from "./chart-interaction.js";
import { shiftDate } from "./domain.js";
import { DEFAULT_BARS, MAX_BARS, dateAt, minuteAt } from "./timeline.js";

const DAY_MINUTES = 1440;
const DEFAULT_DENSITY = 45;
const MAX_RESET_DAYS = 3650;
const FALLBACK_BARS = 90;
/** `#previous` and `#next` move the view by this share of its width. */
export const PAN_SHARE = 0.6;

/** The view fields; the application state carries them read-only for everyone but ChartView. */
export interface ChartViewFields extends WindowView {
  autoRange: boolean;
  manualPriceRange: PriceRange | null;
}

export interface ResetContext {
  today: string;
  /** The first recorded day of the series, if any. */
  firstRecorded: string | null;
  /** The journal's `chartDensity`, if any. */
  chartDensity: number | undefined;
}

/** A calendar window of `span` days ending on `end`, or a minute window of `count` minutes. */
export type FixedEdge = { span: number; end: string } | { count: number; end: number };

export interface TestDayContext {
  today: string;
  /** The calendar minute just after the current clock minute. */
  nextMinute: number;
}

export interface TestDayShown {
  date: string;
  /** The newest test day, which should stay in view. */
  newest: string;
}

function daysBetween(from: string, to: string): number {
  return Math.round((Date.parse(`${to}T12:00:00Z`) - Date.parse(`${from}T12:00:00Z`)) / 86_400_000);
}

function isMinuteChart(interval: number): boolean {
  return interval < DAY_MINUTES;
}

export class ChartView {
  /** The range is off automatic only because the program froze it (a focused day, an event). */
  private heldByProgram = false;

  constructor(private readonly fields: ChartViewFields) {}

  get view(): Readonly<ChartViewFields> {
    return this.fields;
  }

  /** The user froze or chose the price range: it stays until the user lets it go. */
  get userRange(): boolean {
    return !this.fields.autoRange && !this.heldByProgram;
  }

  // --- The time window ---------------------------------------------------------------------------

  /**
   * The automatic window of the interval (a time-frame button passes its own), ending today, with
   * the automatic range.
   */
  reset(context: ResetContext, interval = this.fields.interval): void {
    this.fields.interval = interval;
    this.resetLayout(context);
    this.autoRangeOn();
  }

  /** The automatic window again, the price range kept unless the program froze it. */
  resetLayout(context: ResetContext): void {
    const f = this.fields;
    f.horizontalViewport = null;
    f.autoLayout = true;
    f.intradayEnd = null;
    f.intradayCount = (DEFAULT_BARS[f.interval] ?? FALLBACK_BARS) * f.interval;
    f.span = this.resetSpan(context);
    f.end = context.today;
    this.releaseProgramRange();
  }

  private resetSpan({ today, firstRecorded, chartDensity }: ResetContext): number {
    const interval = this.fields.interval;
    if (interval <= DAY_MINUTES) return chartDensity ?? DEFAULT_DENSITY;
    const history = Math.min(MAX_RESET_DAYS, daysBetween(firstRecorded ?? today, today) + 1);
    return Math.max(Math.ceil((interval / DAY_MINUTES) * 8), history);
  }

  /** The calendar window's width when no viewport is set: the journal's density. */
  setDensity(days: number | undefined): void {
    this.fields.span = days ?? DEFAULT_DENSITY;
  }

  /** A calendar window ending on `date` (a switch of journal or screen shows today). */
  showDate(date: string): void {
    this.fields.end = date;
  }

  /** The minute window's right edge alone (the day panel's date field). */
  moveMinuteEdge(minute: number): void {
    this.fields.intradayEnd = minute;
  }

  /**
   * A day picked outside the chart: it ends the window, and its first frame's fitted range stays
   * until the next navigation. `minuteEdge` null keeps the minute window where it is.
   */
  showDay(date: string, minuteEdge: number | null): void {
    const f = this.fields;
    f.horizontalViewport = null;
    f.autoLayout = false;
    f.end = date;
    if (minuteEdge !== null) f.intradayEnd = minuteEdge;
    this.holdRangeForProgram();
  }

  /** A recorded event at the right edge; the range holds still for its impulse. */
  followEvent(date: string, minute: number, context: ResetContext): void {
    this.reset(context);
    const f = this.fields;
    f.end = date;
    f.intradayEnd = minute + 1;
    this.holdRangeForProgram();
  }

  /** `#today`: today at the right edge, the zoom kept. */
  today(date: string, minuteEdge: number): void {
    const f = this.fields;
    f.horizontalViewport = null;
    f.autoLayout = false;
    f.end = date;
    f.intradayEnd = minuteEdge;
    this.releaseProgramRange();
  }

  /**
   * Sets a logical view, kept so that the first bar (at `firstMinute`) stays on screen; the window
   * fields follow in whole days and whole minutes. Returns the view as set.
   */
  setLogical(range: LogicalRange, firstMinute: number): LogicalRange {
    const f = this.fields;
    const interval = f.interval;
    const view = clampLogicalView(range, { firstLogical: timeToLogical(firstMinute, interval), interval });
    const size = view.to - view.from;
    f.horizontalViewport = view;
    f.autoLayout = false;
    if (isMinuteChart(interval)) {
      f.intradayCount = Math.max(interval, Math.round(size * interval));
      f.intradayEnd = Math.ceil(logicalToTime(view.to + 0.5, interval));
    } else {
      f.span = Math.min(MAX_VIEW_DAYS, Math.max(1, Math.round((size * interval) / DAY_MINUTES)));
      f.end = dateAt(logicalToTime(view.to - 0.5, interval));
    }
    this.releaseProgramRange();
    return view;
  }

  /** `#previous` (-1) and `#next` (1) from the view on screen. */
  pan(current: LogicalRange, direction: -1 | 1, firstMinute: number): LogicalRange {
    const shift = (current.to - current.from) * PAN_SHARE * direction;
    return this.setLogical({ from: current.from + shift, to: current.to + shift }, firstMinute);
  }

  /** One zoom step about the anchor (0 = left edge, 1 = right edge) of the view on screen. */
  zoom(current: LogicalRange, factor: number, anchor: number, firstMinute: number): LogicalRange {
    return this.setLogical(zoomView(current, factor, anchor, this.fields.interval), firstMinute);
  }

  /**
   * A window of an exact width at an exact edge in the interval's default layout otherwise, without
   * a user viewport: for measurements that need a known number of bars.
   */
  fixWindow(interval: number, edge: FixedEdge): void {
    const f = this.fields;
    f.interval = interval;
    f.horizontalViewport = null;
    f.autoLayout = false;
    if ("span" in edge) {
      f.span = edge.span;
      f.end = edge.end;
    } else {
      f.intradayCount = edge.count;
      f.intradayEnd = edge.end;
    }
  }

  /** The right edge as the frame clamped it. */
  storeWindowEnd(end: string | number): void {
    if (typeof end === "string") this.fields.end = end;
    else this.fields.intradayEnd = end;
  }

  /** One live tick's move. */
  applyLive(step: LiveStep): void {
    if (!step.draw) return;
    if (step.end !== undefined) this.fields.end = step.end;
    if (step.intradayEnd !== undefined) this.fields.intradayEnd = step.intradayEnd;
  }

  /** After a generated test day: the new day shown, the newest test day still in view. */
  showTestDay({ date, newest }: TestDayShown, { today, nextMinute }: TestDayContext): void {
    const f = this.fields;
    f.horizontalViewport = null;
    f.autoLayout = false;
    f.end = today;
    f.intradayEnd = Math.min(nextMinute, minuteAt(shiftDate(newest, 1)));
    this.releaseProgramRange();
    // A manual range is fitted again to the new picture.
    f.manualPriceRange = null;
    if (!isMinuteChart(f.interval)) {
      f.end = newest;
      f.span = Math.min(
        MAX_RESET_DAYS,
        Math.max(Math.ceil((f.interval / DAY_MINUTES) * 8), 30, daysBetween(date, newest) + 1),
      );
      if (daysBetween(date, f.end) >= f.span) f.end = shiftDate(date, f.span - 1);
      return;
    }
    const dayStart = minuteAt(date);
    const widest = f.interval * MAX_BARS;
    f.intradayCount = Math.min(widest, Math.max(f.intradayCount, f.intradayEnd - dayStart));
    f.intradayEnd = Math.min(f.intradayEnd, dayStart + f.intradayCount);
  }

  // --- The price range ---------------------------------------------------------------------------

  /** The range a frame uses: the fitted one when automatic, else the kept one (first the fitted). */
  frameRange(fitted: PriceRange): PriceRange {
    const f = this.fields;
    if (f.autoRange) {
      f.manualPriceRange = null;
      return fitted;
    }
    f.manualPriceRange ??= fitted;
    return f.manualPriceRange;
  }

  /** The user freezes the range on screen (`#auto-range`, a press or wheel on the price scale). */
  freezeRange(onScreen: PriceRange): PriceRange {
    this.fields.autoRange = false;
    this.fields.manualPriceRange = onScreen;
    this.heldByProgram = false;
    return onScreen;
  }

  /** The user's range while scaling or shifting it; frozen first from the screen when automatic. */
  userRangeFrom(onScreen: PriceRange): PriceRange {
    if (this.userRange && this.fields.manualPriceRange) return this.fields.manualPriceRange;
    return this.freezeRange(onScreen);
  }

  /** A new manual range chosen by the user. */
  setManualRange(range: PriceRange): void {
    this.freezeRange(range);
  }

  autoRangeOn(): void {
    this.fields.autoRange = true;
    this.fields.manualPriceRange = null;
    this.heldByProgram = false;
  }

  /** `#auto-range`: freeze what is on screen, or back to automatic. */
  toggleAutoRange(onScreen: PriceRange): void {
    if (this.fields.autoRange) this.freezeRange(onScreen);
    else this.autoRangeOn();
  }

  /** A range the program froze goes back to automatic; the user's stays. True when released. */
  releaseProgramRange(): boolean {
    if (!this.heldByProgram) return false;
    this.autoRangeOn();
    return true;
  }

  private holdRangeForProgram(): void {
    this.fields.autoRange = false;
    this.fields.manualPriceRange = null;
    this.heldByProgram = true;
  }
}
