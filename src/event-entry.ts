// The pure side of the event dialog: the preview of an amount's effect, the saved document, the
// deletion and the check for a moment in the future.
import {
  calculate,
  localDate,
  localTime,
  percentage,
  round,
  upsertEvent,
  type Journal,
  type JournalEvent,
  type Unit,
} from "./domain.js";
import { localizeUI } from "./i18n.js";
import { assertPriceChange } from "./price-policy.js";
import { userMessage } from "./user-message.js";

export interface EntryFields {
  text: string;
  date: string;
  time: string;
  delta: number;
  unit: Unit;
}

export type ImpactPreview =
  { ok: true; effect: number; base: number; percent: number | null } | { ok: false; message: string };

function eventOf(journal: Journal, id: string | undefined): JournalEvent | undefined {
  return id === undefined
    ? journal.events.at(-1)
    : journal.events.find((e) => e.id === id && e.deletedAt === null);
}

function floorShortForm(message: string): string {
  return /0[,.]01/.test(message)
    ? localizeUI("Запись уводит значение ниже минимума 0,01. Уменьши спад.")
    : message;
}

/** What the event would do: its effect in points over the value just before it, or why it cannot. */
export function impactPreview(
  journal: Journal,
  moment: { date: string; time: string; delta: number; unit: Unit },
  id?: string,
): ImpactPreview {
  const trial = upsertEvent(
    journal,
    { text: localizeUI("Предпросмотр"), date: moment.date, time: moment.time, delta: 0, unit: moment.unit },
    id,
  );
  const event = eventOf(trial, id);
  if (!event) return { ok: false, message: localizeUI("Событие не найдено") };
  const computed = calculate(trial)
    .find((candle) => candle.date === moment.date)
    ?.events.find((e) => e.id === event.id);
  const base = computed?.before ?? 0;
  event.delta = moment.delta;
  event.unit = moment.unit;
  try {
    assertPriceChange(journal, trial);
  } catch (error) {
    return { ok: false, message: floorShortForm(userMessage(error)) };
  }
  const effect = moment.unit === "percent" ? round((Math.abs(base) * moment.delta) / 100) : moment.delta;
  return { ok: true, effect, base, percent: percentage(effect, base) };
}

/**
 * The document after the dialog saves an event. A saved event is the user's own from now on: a
 * quick-move record on it is dropped, so the next quick press starts a new event instead of
 * overwriting the text and moment just written.
 */
export function savedEventDocument(journal: Journal, fields: EntryFields, id?: string): Journal {
  const next = upsertEvent(journal, { ...fields }, id);
  const saved = eventOf(next, id);
  if (saved) delete saved.quickMove;
  return next;
}

/** The journal with one event marked deleted; it stays as a tombstone. */
export function deletedEventDocument(journal: Journal, id: string, now: Date = new Date()): Journal {
  const copy = structuredClone(journal);
  const event = copy.events.find((e) => e.id === id && e.deletedAt === null);
  if (!event) throw new Error(localizeUI("Событие не найдено"));
  event.deletedAt = now.toISOString();
  event.updatedAt = event.deletedAt;
  return copy;
}

/** A later date, or today at a later minute. */
export function isFutureMoment(date: string, time: string, now: Date = new Date()): boolean {
  const today = localDate(now);
  return date > today || (date === today && time > localTime(now));
}
