// Week and month summaries for the ledger: counts, change, turnover, the largest events and notes.
import type { ComputedEvent, DayCandle } from "./domain.js";
import { percentage, round, shiftDate, validDate } from "./domain.js";
import { localizeUI } from "./i18n.js";
import { mondayOf } from "./calendar-bars.js";

export type SummaryPeriod = "week" | "month";

export interface PeriodSummary {
  start: string;
  end: string;
  days: number;
  eventCount: number;
  delta: number;
  percent: number | null;
  turnover: number;
  highlights: ComputedEvent[];
  notes: { date: string; title: string; note: string }[];
}

const HIGHLIGHTS = 3;

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function checkAnchor(anchor: unknown, period: unknown): asserts anchor is string {
  if (!validDate(anchor)) throw new Error(localizeUI("Некорректная дата"));
  if (period !== "week" && period !== "month") throw new Error(localizeUI("Неизвестный период"));
}

export function periodBounds(anchor: string, period: SummaryPeriod): { start: string; end: string } {
  checkAnchor(anchor, period);
  if (period === "week") {
    const start = mondayOf(anchor);
    return { start, end: shiftDate(start, 6) };
  }
  const year = Number(anchor.slice(0, 4));
  const month = Number(anchor.slice(5, 7));
  const prefix = anchor.slice(0, 8);
  return { start: `${prefix}01`, end: `${prefix}${pad2(daysInMonth(year, month))}` };
}

/** Whole weeks, or whole months keeping the day of the month clamped to the target month's length. */
export function shiftPeriodAnchor(anchor: string, period: SummaryPeriod, steps: number): string {
  checkAnchor(anchor, period);
  if (!Number.isInteger(steps)) throw new Error(localizeUI("Некорректный шаг периода"));
  if (period === "week") return shiftDate(anchor, steps * 7);
  const months = Number(anchor.slice(0, 4)) * 12 + Number(anchor.slice(5, 7)) - 1 + steps;
  const year = Math.floor(months / 12);
  const month = months - year * 12 + 1;
  const day = Math.min(Number(anchor.slice(8, 10)), daysInMonth(year, month));
  return `${String(year).padStart(4, "0")}-${pad2(month)}-${pad2(day)}`;
}

/** Larger change first; on equal size the earlier date, then the time that is not later. */
function ranksBefore(current: ComputedEvent, candidate: ComputedEvent): boolean {
  const size = Math.abs(current.delta);
  const other = Math.abs(candidate.delta);
  if (size !== other) return size > other;
  if (current.date !== candidate.date) return current.date < candidate.date;
  return (current.time ?? "") <= (candidate.time ?? "");
}

function insertHighlight(highlights: ComputedEvent[], event: ComputedEvent): void {
  let position = 0;
  while (position < highlights.length && ranksBefore(highlights[position]!, event)) position++;
  if (position >= HIGHLIGHTS) return;
  highlights.splice(position, 0, event);
  if (highlights.length > HIGHLIGHTS) highlights.pop();
}

export function summarizePeriod(series: readonly DayCandle[], start: string, end: string): PeriodSummary {
  const rows = series
    .filter((day) => start <= day.date && day.date <= end)
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  let eventCount = 0;
  let turnover = 0;
  const highlights: ComputedEvent[] = [];
  for (const row of rows) {
    for (const event of row.events) {
      if (event.deletedAt) continue;
      eventCount++;
      turnover += Math.abs(event.delta);
      insertHighlight(highlights, { ...event, date: row.date });
    }
  }
  const first = rows[0];
  const last = rows[rows.length - 1];
  const delta = first !== undefined && last !== undefined ? round(last.close - first.open) : 0;
  return {
    start,
    end,
    days: rows.length,
    eventCount,
    delta,
    percent: percentage(delta, first?.open ?? 0),
    turnover: round(turnover),
    highlights,
    notes: rows
      .filter((row) => row.title || row.note)
      .map((row) => ({ date: row.date, title: row.title, note: row.note })),
  };
}
