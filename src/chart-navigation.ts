// Fractional "logical" candle coordinates for panning and zooming: loading another slice of
// history never changes the distance that one pointer pixel represents.

export interface LogicalRange {
  from: number;
  to: number;
}

const MONTH_FRAME = 43200;
const QUARTER_FRAME = 129600;
const YEAR_FRAME = 525600;
const MS_PER_MINUTE = 60000;

function monthsPerBar(interval: number): number {
  if (interval === YEAR_FRAME) return 12;
  if (interval === QUARTER_FRAME) return 3;
  return 1;
}

function monthStartMinute(year: number, month: number): number {
  return Date.UTC(year, month, 1) / MS_PER_MINUTE;
}

export function timeToLogical(minute: number, interval: number): number {
  if (interval < MONTH_FRAME) return minute / interval;
  const moment = new Date(minute * MS_PER_MINUTE);
  const year = moment.getUTCFullYear();
  const month = moment.getUTCMonth();
  const start = monthStartMinute(year, month);
  const next = monthStartMinute(year, month + 1);
  return (year * 12 + month + (minute - start) / (next - start)) / monthsPerBar(interval);
}

export function logicalToTime(logical: number, interval: number): number {
  if (interval < MONTH_FRAME) return logical * interval;
  const c = logical * monthsPerBar(interval);
  const whole = Math.floor(c);
  const year = Math.floor(whole / 12);
  const month = whole - year * 12;
  const start = monthStartMinute(year, month);
  const next = monthStartMinute(year, month + 1);
  return start + (next - start) * (c - whole);
}

/** Dragging right shows earlier history. */
export function panLogicalRange(range: LogicalRange, deltaPixels: number, plotWidth: number): LogicalRange {
  const shift = (deltaPixels * (range.to - range.from)) / plotWidth;
  return { from: range.from - shift, to: range.to - shift };
}

/** Resizes around the anchored logical point, keeping between minimum and maximum bars. */
export function zoomLogicalRange(
  range: LogicalRange,
  factor: number,
  anchorRatio = 0.5,
  minimumBars = 3,
  maximumBars = 2400,
): LogicalRange {
  const ratio = Math.min(1, Math.max(0, anchorRatio));
  const size = range.to - range.from;
  const nextSize = Math.min(maximumBars, Math.max(minimumBars, size * factor));
  const anchor = range.from + size * ratio;
  return { from: anchor - nextSize * ratio, to: anchor + nextSize * (1 - ratio) };
}

export function captureLogicalRange(
  firstCentre: number,
  firstX: number,
  plotLeft: number,
  plotWidth: number,
  spacing: number,
): LogicalRange {
  const from = firstCentre - (firstX - plotLeft) / spacing;
  return { from, to: from + plotWidth / spacing };
}
