// A small journal for the day journal's page tests, on a fixed "today".
import { createJournal, upsertDay, upsertEvent, validateJournal, type Journal } from "../../src/domain.js";

/** A Wednesday: its week runs from 20 to 26 May. */
export const TODAY = "2024-05-22";

const EVENTS: [string, string, string, number][] = [
  ["2024-04-30", "09:00", "Апрельский старт", 5],
  ["2024-05-13", "09:00", "Старт проекта", 20],
  ["2024-05-18", "10:00", "Прогулка", 12],
  ["2024-05-19", "10:00", "Простуда", -7],
  ["2024-05-20", "10:00", "Новая работа", 25],
  ["2024-05-20", "15:00", "Кофе", 3],
];

/** The empty graph as created, and the same graph with its events and day records. */
export function dayJournalFixture(): { empty: Journal; full: Journal } {
  const empty = validateJournal(createJournal("LIFEUSDT", 1000, "dark"));
  let full = empty;
  for (const [date, time, text, delta] of EVENTS) full = upsertEvent(full, { date, time, text, delta });
  full = upsertDay(full, { date: "2024-05-13", title: "Понедельник", note: "Начало недели" });
  full = upsertDay(full, { date: "2024-05-19", title: "", note: "Лежал с книгой Дюны" });
  return { empty, full: validateJournal(full) };
}
