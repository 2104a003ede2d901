// Pure rules of moving, hovering, measuring and drawing on the chart: the limits of a view, wheel
// accumulation, the side of the card, the magnet and the measurement texts. The page layer in
// src/app applies them to pointer, wheel and key input.
import type { Geometry } from "./chart-view.js";
import { chartTimeAtIndex } from "./chart-view.js";
import { percentage, round } from "./domain.js";
import type { Bar } from "./intraday.js";
import { timeToLogical, zoomLogicalRange, type LogicalRange } from "./chart-navigation.js";
import { MAX_BARS, minuteAt } from "./timeline.js";

export const MAX_VIEW_DAYS = 36500;
export const MIN_VIEW_BARS = 3;
export const TIME_WHEEL_LIMIT = 500;
export const PRICE_WHEEL_LIMIT = 1000;
export const HISTORY_LIMIT = 100;
const DAY_MINUTES = 1440;
const EARLIEST_VIEW_DATE = "1900-01-01";
export const LATEST_VIEW_DATE = "2200-01-01";
const WHEEL_LINE_PIXELS = 40;
const WHEEL_ZOOM_RATE = 0.0018;
const PRICE_WHEEL_BASE = 1.2;

/** The widest view in bars: 2 400 bars, or fewer where 36 500 days are fewer bars. */
export function maxViewBars(interval: number): number {
  return Math.min(MAX_BARS, Math.floor((MAX_VIEW_DAYS * DAY_MINUTES) / interval));
}

export interface ViewLimits {
  /** Logical coordinate of the first bar that must stay on screen. */
  firstLogical: number;
  interval: number;
}

/**
 * A requested view kept within 1900 … 2200; scrolling back stops with the first bar at the right
 * edge, while the future stays open.
 */
export function clampLogicalView(requested: LogicalRange, limits: ViewLimits): LogicalRange {
  const size = requested.to - requested.from;
  const lower = timeToLogical(minuteAt(EARLIEST_VIEW_DATE), limits.interval);
  const upper = timeToLogical(minuteAt(LATEST_VIEW_DATE), limits.interval);
  const from = Math.max(lower, limits.firstLogical - size + 1, Math.min(upper - size, requested.from));
  return { from, to: from + size };
}

/** One zoom step of the view, between 3 bars and the widest view of the time frame. */
export function zoomView(
  view: LogicalRange,
  factor: number,
  anchorRatio: number,
  interval: number,
): LogicalRange {
  return zoomLogicalRange(view, factor, anchorRatio, MIN_VIEW_BARS, maxViewBars(interval));
}

/** A wheel delta in pixels: lines count 40 pixels, pages the chart's height. */
export function wheelPixels(delta: number, deltaMode: number, pageHeight: number): number {
  if (deltaMode === 1) return delta * WHEEL_LINE_PIXELS;
  if (deltaMode === 2) return delta * pageHeight;
  return delta;
}

/** Adds a wheel delta to what waits for the next frame, never beyond ±limit. */
export function accumulateWheel(pending: number, delta: number, limit: number): number {
  return Math.min(limit, Math.max(-limit, pending + delta));
}

/** The zoom factor of an accumulated time wheel: wheeling down widens the view. */
export function wheelZoomFactor(delta: number): number {
  return Math.exp(delta * WHEEL_ZOOM_RATE);
}

/** The price-range factor of an accumulated price wheel. */
export function wheelPriceFactor(delta: number): number {
  return PRICE_WHEEL_BASE ** (delta / 100);
}

export function clampRatio(ratio: number): number {
  return Math.min(1, Math.max(0, ratio));
}

export type CardSide = "left" | "right";

/** The card docks away from the direction of travel, else on the roomier side of the bar. */
export function cardSide(
  travel: number,
  current: CardSide | null,
  barX: number,
  chartMiddle: number,
): CardSide {
  if (travel > 0) return "left";
  if (travel < 0) return "right";
  if (current) return current;
  return barX > chartMiddle ? "left" : "right";
}

export interface CardBox {
  width: number;
  left: number;
  maxHeight: number;
}

/** Width, left edge and height limit of the hover card inside a chart of the given width. The card
 *  keeps clear of the bar and of the pointer beside it, and takes the other side when its own has no room. */
export function cardBox(
  side: CardSide,
  barX: number,
  chartWidth: number,
  pinned: boolean,
  roomBelowChartTop: number,
  pointerX = barX,
): CardBox {
  const width = Math.min(pinned ? 304 : 252, chartWidth - 30);
  const left = cardLeft(side, barX, pointerX, width, chartWidth);
  const maxHeight = Math.max(180, Math.min(pinned ? 480 : 218, roomBelowChartTop - 42));
  return { width, left, maxHeight };
}

/** The card's left edge: 14 px clear of the bar and the pointer on its side, or on the other side
 *  when its own has no room, else pressed inside the chart. */
export function cardLeft(
  side: CardSide,
  barX: number,
  pointerX: number,
  width: number,
  chartWidth: number,
): number {
  const clearLeft = Math.min(barX, pointerX) - width - 14;
  const clearRight = Math.max(barX, pointerX) + 14;
  const fits = (left: number) => left >= 12 && left + width <= chartWidth - 12;
  const [wanted, other] = side === "left" ? [clearLeft, clearRight] : [clearRight, clearLeft];
  const chosen = !fits(wanted) && fits(other) ? other : wanted;
  return Math.min(Math.max(12, chosen), Math.max(12, chartWidth - width - 12));
}

/** The card's top edge: 22 px down, unless it would lie over the bar, then under the bar where the
 *  visible chart has room (a card 22 px down can only cover a bar reaching above its bottom). */
export function cardTop(
  bar: { top: number; bottom: number },
  height: number,
  visibleHeight: number,
  overBar: boolean,
): number {
  const top = 22;
  const covers = overBar && bar.top < top + height && bar.bottom > top;
  if (!covers) return top;
  return bar.bottom + 14 + height <= visibleHeight - 12 ? bar.bottom + 14 : top;
}

/** The price nearest to value among a bar's open, high, low and close (the earlier on a tie). */
export function magnetValue(bar: Pick<Bar, "open" | "high" | "low" | "close">, value: number): number {
  let best = bar.open;
  for (const candidate of [bar.high, bar.low, bar.close]) {
    if (Math.abs(candidate - value) < Math.abs(best - value)) best = candidate;
  }
  return best;
}

export interface ChartPoint {
  time: number;
  value: number;
}

/** The moment and price under a point of the plot; with the magnet, the price of the nearest bar. */
export function drawingPoint(
  geometry: Geometry,
  bars: readonly Bar[],
  x: number,
  y: number,
  interval: number,
  magnet: boolean,
): ChartPoint | null {
  const candleLeft = geometry.candleLeft ?? geometry.left;
  const index = (x - candleLeft) / geometry.step - 0.5;
  const nearest = Math.round(index);
  let value = geometry.high - ((y - geometry.top) / geometry.ph) * (geometry.high - geometry.low);
  const bar = bars[nearest];
  if (magnet && bar) value = magnetValue(bar, value);
  const time = chartTimeAtIndex(geometry.times, index, interval);
  return time === null ? null : { time, value };
}

/** Whether a point lies in the price plot (not on the price scale, the time axis or the volume). */
export function inPlot(geometry: Geometry, x: number, y: number): boolean {
  return (
    x >= geometry.left &&
    x <= geometry.width - geometry.right &&
    y >= geometry.top &&
    y <= geometry.top + geometry.ph
  );
}

export type ChartZone = "plot" | "price-scale" | "time-axis" | "outside";

/** Where a point of the chart falls: the plot, the price scale, the time axis or elsewhere. */
export function chartZone(geometry: Geometry, x: number, y: number): ChartZone {
  const plotRight = geometry.width - geometry.right;
  if (y >= geometry.height - 35 && x >= geometry.left && x <= plotRight) return "time-axis";
  const plotBottom = geometry.height - geometry.bottom;
  if (y < geometry.top || y > plotBottom) return "outside";
  if (x > plotRight && x <= geometry.width) return "price-scale";
  if (x >= geometry.left && x <= plotRight) return "plot";
  return "outside";
}

/** The time between two bar ends: days with one decimal from a day up, else hours. */
export function elapsedText(minutes: number): string {
  const span = Math.abs(minutes);
  if (span >= DAY_MINUTES) return `${(span / DAY_MINUTES).toFixed(1)} д`;
  return `${Math.round((span / 60) * 10) / 10} ч`;
}

export interface Measurement {
  delta: number;
  percent: number | null;
  bars: number;
  elapsed: string;
}

/** The change from bar a to bar b, in the real closes, with the number of bars and the time between. */
export function measure(
  start: { index: number; bar: Pick<Bar, "close">; end: number },
  finish: { index: number; bar: Pick<Bar, "close">; end: number },
): Measurement {
  const delta = round(finish.bar.close - start.bar.close);
  return {
    delta,
    percent: percentage(delta, start.bar.close),
    bars: Math.abs(finish.index - start.index),
    elapsed: elapsedText(finish.end - start.end),
  };
}

/** Snapshots of the last changes, the oldest dropped beyond the limit. */
export class ToolHistory<T> {
  private readonly entries: T[] = [];

  constructor(private readonly limit = HISTORY_LIMIT) {}

  record(snapshot: T): void {
    this.entries.push(snapshot);
    if (this.entries.length > this.limit) this.entries.shift();
  }

  takeLast(): T | undefined {
    return this.entries.pop();
  }

  get size(): number {
    return this.entries.length;
  }
}
