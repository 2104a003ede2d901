// Pure rules of the day journal: the candle of any date, the order of a day's events, favourite
// days, the ledger's recent events, the journal search and moving an event past its neighbour.
import {
  compareEvents,
  fillerCandle,
  type ComputedEvent,
  type DayCandle,
  type Journal,
  type JournalEvent,
  type LocalDate,
} from "./domain.js";
import { esc } from "./markup.js";

export const RECENT_LIMIT = 30;
export const PROMPT_MEMORY = 180;

function lastOnOrBefore(candles: readonly DayCandle[], date: LocalDate): DayCandle | undefined {
  let low = 0;
  let high = candles.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (candles[middle]!.date <= date) low = middle + 1;
    else high = middle;
  }
  return candles[low - 1];
}

/** The day candle of the date, or an unrecorded day carrying the last earlier close. */
export function dayCandleOf(candles: readonly DayCandle[], date: LocalDate, initial: number): DayCandle {
  const found = lastOnOrBefore(candles, date);
  if (found?.date === date) return found;
  return fillerCandle(date, found?.close ?? initial);
}

export type EventOrder = "newest" | "time";

function enteredAt(event: JournalEvent): string {
  return event.quickMove?.lastAt ?? event.createdAt;
}

/** "time": the day's computed order. "newest": the latest entry or quick-move press first. */
export function orderedEvents<T extends JournalEvent>(events: readonly T[], order: EventOrder): T[] {
  if (order === "time") return [...events];
  return [...events].sort((a, b) => {
    const at = enteredAt(b).localeCompare(enteredAt(a));
    return at !== 0 ? at : b.order - a.order;
  });
}

/** The favourite list with the date added or removed, sorted ascending. */
export function toggledFavorites(favorites: readonly LocalDate[] | undefined, date: LocalDate): LocalDate[] {
  const list = favorites ?? [];
  const next = list.includes(date) ? list.filter((day) => day !== date) : [...list, date];
  return next.sort();
}

export interface DatedEvent {
  date: LocalDate;
  event: ComputedEvent;
}

/** Newest day first, each day's events in reverse of its computed order. */
export function recentEvents(candles: readonly DayCandle[], limit = RECENT_LIMIT): DatedEvent[] {
  const out: DatedEvent[] = [];
  for (let i = candles.length - 1; i >= 0 && out.length < limit; i--) {
    const candle = candles[i]!;
    for (let j = candle.events.length - 1; j >= 0 && out.length < limit; j--) {
      out.push({ date: candle.date, event: candle.events[j]! });
    }
  }
  return out;
}

function searchText(candle: DayCandle, locale: string): string {
  return [candle.date, candle.title, candle.note, ...candle.events.map((event) => event.text)]
    .join(" ")
    .toLocaleLowerCase(locale);
}

/** Recorded days, newest first, whose date, title, note or event texts contain the query. */
export function matchingDays(candles: readonly DayCandle[], query: string, locale: string): DayCandle[] {
  const needle = query.trim().toLocaleLowerCase(locale);
  const days = [...candles].reverse();
  return needle ? days.filter((candle) => searchText(candle, locale).includes(needle)) : days;
}

/**
 * The text as escaped markup with each match of the search marked (<mark>), compared the way the
 * search compares. A text whose lower case changes its length is left unmarked rather than misplaced.
 */
export function markedMatches(text: string, query: string, locale: string): string {
  const needle = query.trim().toLocaleLowerCase(locale);
  const lower = text.toLocaleLowerCase(locale);
  if (!needle || lower.length !== text.length) return esc(text);
  let out = "";
  let from = 0;
  for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + needle.length)) {
    out += `${esc(text.slice(from, at))}<mark>${esc(text.slice(at, at + needle.length))}</mark>`;
    from = at + needle.length;
  }
  return out + esc(text.slice(from));
}

/**
 * A copy in which the event has swapped its order and time with the live event one step up (-1) or
 * down (+1) in its day, both stamped `now`; null when there is no such neighbour.
 */
export function swappedWithNeighbour(
  journal: Journal,
  eventId: string,
  step: -1 | 1,
  now: string,
): Journal | null {
  const copy = structuredClone(journal);
  const moved = copy.events.find((event) => event.id === eventId && event.deletedAt === null);
  if (!moved) return null;
  const day = copy.events
    .filter((event) => event.date === moved.date && event.deletedAt === null)
    .sort(compareEvents);
  const neighbour = day[day.indexOf(moved) + step];
  if (!neighbour) return null;
  [moved.order, neighbour.order] = [neighbour.order, moved.order];
  [moved.time, neighbour.time] = [neighbour.time, moved.time];
  moved.updatedAt = now;
  neighbour.updatedAt = now;
  return copy;
}

/** Remembers a value per date, dropping the oldest entry beyond the limit. */
export function rememberFor<T>(
  memory: Map<LocalDate, T>,
  date: LocalDate,
  value: T,
  limit = PROMPT_MEMORY,
): void {
  memory.delete(date);
  memory.set(date, value);
  while (memory.size > limit) memory.delete(memory.keys().next().value!);
}

export function draftKey(graphId: string, date: LocalDate): string {
  return `${graphId}:${date}`;
}
