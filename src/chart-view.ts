// Screen-independent chart mathematics: styles, Heikin-Ashi, the frame layout, hit testing,
// price ranges and the mapping between bar positions and calendar minutes.
import { localizeUI } from "./i18n.js";
import type { Bar } from "./intraday.js";
import { DAY_FRAME, periodStart } from "./calendar-bars.js";
import { timeToLogical, type LogicalRange } from "./chart-navigation.js";
import { minuteAt } from "./timeline.js";
import { getVolumePanelHeight } from "./volume-layout.js";

export type ChartStyleId = "candles" | "hollow" | "heikin" | "bars" | "baseline" | "line";

export interface ChartStyle {
  id: ChartStyleId;
  name: string;
  description: string;
}

export const CHART_STYLES: readonly ChartStyle[] = [
  {
    id: "candles",
    name: localizeUI("Обычные свечи"),
    description: localizeUI("Тело показывает начало и итог, тонкая тень — крайние значения."),
  },
  {
    id: "hollow",
    name: localizeUI("Полые свечи"),
    description: localizeUI(
      "Рост от начала свечи — пустое тело, спад — закрашенное. Цвет сравнивает итог с предыдущей свечой.",
    ),
  },
  {
    id: "heikin",
    name: "Heikin Ashi",
    description: localizeUI(
      "Сглаженные свечи помогают увидеть направление. В карточках остаются реальные значения записей.",
    ),
  },
  {
    id: "bars",
    name: localizeUI("Бары OHLC"),
    description: localizeUI("Вертикаль — минимум и максимум; засечка слева — начало, справа — итог."),
  },
  {
    id: "baseline",
    name: localizeUI("Базовая линия"),
    description: localizeUI("Зелёная область выше опоры, красная — ниже. Уровень настраивается в Дневнике."),
  },
  {
    id: "line",
    name: localizeUI("Линия"),
    description: localizeUI("Соединяет итоговые значения соседних свечей."),
  },
];

export interface Point {
  x: number;
  y: number;
}

export interface PriceRange {
  low: number;
  high: number;
}

export interface Geometry {
  width: number;
  height: number;
  left: number;
  right: number;
  top: number;
  bottom: number;
  pw: number;
  ph: number;
  volumePanelHeight: number;
  volumeBase: number;
  volumeTop: number;
  futureSlots: number;
  low: number;
  high: number;
  times: number[];
  x: (index: number) => number;
  y: (value: number) => number;
  step: number;
  candleLeft?: number;
  bw: number;
}

export interface FrameLayoutInput {
  /** Drawn size of the chart element. */
  elementWidth: number;
  elementHeight: number;
  bars: readonly Bar[];
  interval: number;
  range: PriceRange;
  /** The journal's `showVolume`; only false hides the volume area. */
  showVolume?: boolean;
  /** A logical viewport set by the user, if any. */
  viewport?: LogicalRange | null;
  /** Automatic layout caps the spacing so that few bars do not become huge. */
  automatic?: boolean;
}

const MARGIN_LEFT = 24;
const MARGIN_RIGHT = 76;
const MARGIN_TOP = 24;
const FUTURE_SLOTS = 4;
const MAX_AUTO_STEP = 32;
const MAX_BODY = 24;

function isDrawn(bar: Bar): boolean {
  return bar.recorded || bar.synthetic === true;
}

function isCalendarBar(bar: Bar): boolean {
  return bar.from === undefined;
}

/** A bar's end as a calendar minute; a calendar bar ends at midnight after its last day. */
export function barEndMinute(bar: Bar): number {
  return bar.to ?? minuteAt(bar.endDate ?? bar.date, DAY_FRAME);
}

/** The logical centre of a bar: its start (a calendar bar's period start) in logical units, plus half. */
export function logicalCentre(bar: Bar, interval: number): number {
  const start = isCalendarBar(bar) ? minuteAt(periodStart(bar.date, interval)) : bar.from!;
  return timeToLogical(start, interval) + 0.5;
}

/** The layout of one chart frame; the newest bar sits four slots from the right edge. */
export function frameGeometry(input: FrameLayoutInput): Geometry {
  const { bars, interval, range, viewport } = input;
  const width = Math.max(400, input.elementWidth);
  const height = Math.max(260, input.elementHeight);
  const volumeShown = input.showVolume !== false;
  const volumePanelHeight = volumeShown ? getVolumePanelHeight(height) : 0;
  const volumeBase = height - 38;
  const volumeTop = volumeBase - volumePanelHeight;
  const bottom = volumeShown ? 48 + volumePanelHeight : 42;
  const pw = width - MARGIN_LEFT - MARGIN_RIGHT;
  const ph = height - MARGIN_TOP - bottom;
  const count = bars.length;
  const first = bars[0];
  let step: number;
  let candleLeft: number;
  if (viewport) {
    step = pw / (viewport.to - viewport.from);
    const centre = first === undefined ? viewport.from + 0.5 : logicalCentre(first, interval);
    candleLeft = MARGIN_LEFT + (centre - viewport.from - 0.5) * step;
  } else {
    step = input.automatic
      ? Math.min(MAX_AUTO_STEP, pw / (count + FUTURE_SLOTS))
      : pw / (count + FUTURE_SLOTS);
    candleLeft = MARGIN_LEFT + pw - step * (count + FUTURE_SLOTS);
  }
  const { low, high } = range;
  return {
    width,
    height,
    left: MARGIN_LEFT,
    right: MARGIN_RIGHT,
    top: MARGIN_TOP,
    bottom,
    pw,
    ph,
    volumePanelHeight,
    volumeBase,
    volumeTop,
    futureSlots: FUTURE_SLOTS,
    low,
    high,
    times: bars.map(barEndMinute),
    x: (index) => candleLeft + (index + 0.5) * step,
    y: (value) => MARGIN_TOP + ((high - value) / (high - low)) * ph,
    step,
    candleLeft,
    bw: Math.max(1, Math.min(MAX_BODY, Math.floor(step * 0.84))),
  };
}

/** Smoothed candles; the smoothing restarts after a stretch without observations. */
export function heikinAshi(bars: readonly Bar[]): Bar[] {
  let previous: Bar | undefined;
  return bars.map((bar) => {
    if (!isDrawn(bar)) {
      previous = undefined;
      return { ...bar };
    }
    const close = (bar.open + bar.high + bar.low + bar.close) / 4;
    const open = previous ? (previous.open + previous.close) / 2 : (bar.open + bar.close) / 2;
    const smoothed = {
      ...bar,
      open,
      close,
      high: Math.max(bar.high, open, close),
      low: Math.min(bar.low, open, close),
    };
    previous = smoothed;
    return smoothed;
  });
}

export function segmentDistance(point: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const lengthSquared = dx * dx + dy * dy;
  const t = lengthSquared === 0 ? 0 : ((point.x - a.x) * dx + (point.y - a.y) * dy) / lengthSquared;
  const clamped = Math.min(1, Math.max(0, t));
  return Math.hypot(point.x - (a.x + dx * clamped), point.y - (a.y + dy * clamped));
}

function outsidePlot(geometry: Geometry, px: number, py: number): boolean {
  const { left, right, top, bottom, width, height } = geometry;
  return px < left || px > width - right || py < top || py > height - bottom;
}

function shapeDistance(bar: Bar, geometry: Geometry, style: string, point: Point, xx: number): number {
  const { y, bw } = geometry;
  const yOpen = y(bar.open);
  const yClose = y(bar.close);
  let d = segmentDistance(point, { x: xx, y: y(bar.high) }, { x: xx, y: y(bar.low) });
  if (style === "bars") {
    d = Math.min(
      d,
      segmentDistance(point, { x: xx - bw / 2, y: yOpen }, { x: xx, y: yOpen }),
      segmentDistance(point, { x: xx, y: yClose }, { x: xx + bw / 2, y: yClose }),
    );
  } else {
    const top = Math.min(yOpen, yClose);
    const bottom = top + Math.max(2, Math.abs(yOpen - yClose));
    const body = Math.hypot(
      Math.max(Math.abs(point.x - xx) - bw / 2, 0),
      Math.max(top - point.y, point.y - bottom, 0),
    );
    d = Math.min(d, body);
  }
  return d;
}

/** The bar under a point by its drawn body and wick (or line), examining only bars within reach. */
export function hitCandle(
  bars: readonly Bar[],
  geometry: Geometry | null | undefined,
  style: string,
  px: number,
  py: number,
  tolerance = 5,
  includeGaps = false,
): number | null {
  if (!geometry || outsidePlot(geometry, px, py)) return null;
  const { x, y, step, bw } = geometry;
  const candleLeft = geometry.candleLeft ?? geometry.left;
  const centre = Math.floor((px - candleLeft) / step);
  const reach = Math.ceil((bw / 2 + tolerance + 4) / step) + 1;
  const point = { x: px, y: py };
  const lineStyle = style === "line" || style === "baseline";
  let best = Infinity;
  let hit: number | null = null;
  const last = Math.min(bars.length - 1, centre + reach);
  for (let i = Math.max(0, centre - reach); i <= last; i++) {
    const bar = bars[i]!;
    if (!isDrawn(bar) && !(includeGaps && bar.intraday === true)) continue;
    const xx = x(i);
    const yOpen = y(bar.open);
    const yClose = y(bar.close);
    const target = Math.abs(yOpen - yClose) <= 4 || bw <= 3 ? tolerance + 4 : tolerance + 1;
    let d: number;
    if (lineStyle) {
      d = Math.hypot(px - xx, py - yClose);
      const next = bars[i + 1];
      if (next !== undefined && isDrawn(next)) {
        const nextX = x(i + 1);
        const segment = segmentDistance(point, { x: xx, y: yClose }, { x: nextX, y: y(next.close) });
        if (segment <= tolerance && segment < best) {
          best = segment;
          hit = Math.abs(px - xx) <= Math.abs(px - nextX) ? i : i + 1;
        }
      }
    } else {
      d = shapeDistance(bar, geometry, style, point, xx);
    }
    if (d <= target && d < best) {
      best = d;
      hit = i;
    }
  }
  return hit;
}

/** Fits the visible lows and highs only; overlays never widen the range. */
export function candlePriceRange(bars: readonly Bar[]): PriceRange {
  let min = Infinity;
  let max = -Infinity;
  for (const bar of bars) {
    for (const value of [bar.low, bar.high]) {
      if (!Number.isFinite(value)) continue;
      if (value < min) min = value;
      if (value > max) max = value;
    }
  }
  if (min === Infinity) return { low: -1, high: 1 };
  const span = max - min;
  const pad = span > 0 ? Math.max(span * 0.065, 0.005) : Math.max(Math.abs(max) * 0.005, 1);
  return { low: min - pad, high: max + pad };
}

function isFiniteRange(range: PriceRange | null | undefined): range is PriceRange {
  return !!range && Number.isFinite(range.low) && Number.isFinite(range.high);
}

/** Dragging down by one plot height shows values one full range higher. */
export function shiftPriceRange(range: PriceRange, deltaPixels: number, plotHeight: number): PriceRange {
  if (!isFiniteRange(range) || !Number.isFinite(deltaPixels) || !Number.isFinite(plotHeight)) return range;
  if (plotHeight <= 0) return range;
  const shift = ((range.high - range.low) * deltaPixels) / plotHeight;
  return { low: range.low + shift, high: range.high + shift };
}

/** Scales about the anchor (0 = top of the plot) by a factor kept within 0.05 … 20. */
export function scalePriceRange(range: PriceRange, factor: number, anchorRatio = 0.5): PriceRange {
  if (!isFiniteRange(range) || range.high <= range.low) return range;
  if (!Number.isFinite(factor) || factor <= 0 || !Number.isFinite(anchorRatio)) return range;
  const ratio = Math.min(1, Math.max(0, anchorRatio));
  const span = range.high - range.low;
  const nextSpan = span * Math.min(20, Math.max(0.05, factor));
  const anchorValue = range.high - span * ratio;
  const high = anchorValue + nextSpan * ratio;
  return { low: high - nextSpan, high };
}

function positiveOr(value: number | undefined, fallback: number): number {
  return value !== undefined && Number.isFinite(value) && value > 0 ? value : fallback;
}

function edgeSpacings(times: readonly number[], fallbackStep: number): { first: number; last: number } {
  const fallback = positiveOr(fallbackStep, 1);
  const n = times.length;
  return {
    first: positiveOr(times[1]! - times[0]!, fallback),
    last: positiveOr(times[n - 1]! - times[n - 2]!, fallback),
  };
}

/** Index of the first time at or after the minute (binary search). */
function firstTimeAtOrAfter(times: readonly number[], minute: number): number {
  let low = 0;
  let high = times.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (times[middle]! < minute) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** Fractional bar index of a calendar minute, piecewise linear through the bars' end minutes. */
export function chartIndexAtTime(times: readonly number[], minute: number, fallbackStep = 1): number {
  if (times.length === 0 || !Number.isFinite(minute)) return 0;
  const first = times[0]!;
  if (times.length === 1) return (minute - first) / positiveOr(fallbackStep, 1);
  const lastIndex = times.length - 1;
  const last = times[lastIndex]!;
  const spacing = edgeSpacings(times, fallbackStep);
  if (minute <= first) return (minute - first) / spacing.first;
  if (minute >= last) return lastIndex + (minute - last) / spacing.last;
  const upper = firstTimeAtOrAfter(times, minute);
  const lower = upper - 1;
  const gap = times[upper]! - times[lower]!;
  return gap === 0 ? lower : lower + (minute - times[lower]!) / gap;
}

/** The calendar minute of a fractional bar index; none without bars. */
export function chartTimeAtIndex(times: readonly number[], index: number, fallbackStep = 1): number | null {
  if (times.length === 0 || !Number.isFinite(index)) return null;
  const first = times[0]!;
  if (times.length === 1) return first + index * positiveOr(fallbackStep, 1);
  const lastIndex = times.length - 1;
  const spacing = edgeSpacings(times, fallbackStep);
  if (index <= 0) return first + index * spacing.first;
  if (index >= lastIndex) return times[lastIndex]! + (index - lastIndex) * spacing.last;
  const lower = Math.floor(index);
  return times[lower]! + (times[lower + 1]! - times[lower]!) * (index - lower);
}
