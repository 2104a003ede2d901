// The maximum, minimum, span and turnover of the bars visible on the chart.
import { round, shiftDate } from "./domain.js";
import { locale, localizeUI } from "./i18n.js";
import type { Bar } from "./intraday.js";
import { eventVolume } from "./chart-volume.js";
import { minuteAt } from "./timeline.js";

export interface VisibleSummary {
  min: number | null;
  max: number | null;
  minutes: number;
}

const MONTH_MINUTES = 43200;
const DAY_MINUTES = 1440;

function barStart(bar: Bar): number {
  return bar.from ?? minuteAt(bar.date);
}

function barEnd(bar: Bar): number {
  return bar.to ?? minuteAt(shiftDate(bar.endDate ?? bar.date, 1));
}

export function visibleSummary(bars: readonly Bar[]): VisibleSummary {
  const first = bars[0];
  const last = bars[bars.length - 1];
  if (first === undefined || last === undefined) return { min: null, max: null, minutes: 0 };
  let min = Infinity;
  let max = -Infinity;
  for (const bar of bars) {
    if (bar.low < min) min = bar.low;
    if (bar.high > max) max = bar.high;
  }
  return { min, max, minutes: Math.max(0, barEnd(last) - barStart(first)) };
}

const oneDecimal = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });

function spanNumber(x: number): string {
  return oneDecimal.format(Math.round(x * 10) / 10);
}

/** A short name of a span: 30 and 90 days read as months, 45 days as days. */
export function rangePeriod(minutes: number): string {
  if (minutes === 0) return localizeUI("видимый участок");
  if (minutes < 60) return localizeUI`${spanNumber(minutes)} мин`;
  if (minutes <= 72 * 60) return localizeUI`${spanNumber(minutes / 60)} ч`;
  if (minutes % MONTH_MINUTES === 0) return localizeUI`${spanNumber(minutes / MONTH_MINUTES)} мес.`;
  return localizeUI`${spanNumber(minutes / DAY_MINUTES)} дн.`;
}

/** Real turnover of exactly the bars shown; decorative volume never counts. */
export function visibleTurnover(bars: readonly Bar[]): number {
  let sum = 0;
  for (const bar of bars) sum += eventVolume(bar.events);
  return round(sum);
}
