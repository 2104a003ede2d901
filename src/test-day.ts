// The random test day: six generated test events on the day before the earliest test day, so the
// generated history grows backwards one day per press. Test events never use up starter candles.
import type { RandomSource } from "./chart-phrases.js";
import { round, shiftDate, upsertEvent, type Journal } from "./domain.js";
import { localizeUI } from "./i18n.js";

export const TEST_DAY_EVENTS = 6;
const FIRST_DAY = "1900-01-01";
const SLOT_MINUTES = 240;

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

function testDays(journal: Journal): string[] {
  return journal.events.filter((event) => event.deletedAt === null && event.test === true).map((e) => e.date);
}

function earliestTestDay(journal: Journal): string | null {
  return testDays(journal).reduce<string | null>(
    (first, date) => (first === null || date < first ? date : first),
    null,
  );
}

function latestTestDay(journal: Journal): string | null {
  return testDays(journal).reduce<string | null>(
    (last, date) => (last === null || date > last ? date : last),
    null,
  );
}

/** The day a new test day goes to: before the earliest test day, else yesterday. */
export function nextTestDay(journal: Journal, today: string): string {
  const earliest = earliestTestDay(journal);
  const day = earliest !== null && earliest < today ? shiftDate(earliest, -1) : shiftDate(today, -1);
  if (day < FIRST_DAY) throw new Error(localizeUI("Достигнуто начало допустимой истории"));
  return day;
}

export interface TestDay {
  journal: Journal;
  date: string;
  /** The newest test day made before this press, if any: the window keeps it in view. */
  previous: string | null;
}

/** Six test events, one in each four-hour slot, drifting together by a random trend for the day. */
export function addTestDay(
  journal: Journal,
  today: string,
  random: RandomSource,
  exampleTexts: readonly string[],
): TestDay {
  const previous = latestTestDay(journal);
  const date = nextTestDay(journal, today);
  const size = Math.max(1, Math.min(250, Math.abs(journal.settings.initial) * 0.008));
  const drift = (random() - 0.45) * size;
  let next = journal;
  for (let slot = 0; slot < TEST_DAY_EVENTS; slot++) {
    const minute = slot * SLOT_MINUTES + 30 + Math.floor(random() * 150);
    const delta = round(drift + (random() - 0.48) * size * 2);
    const example =
      exampleTexts[Math.min(exampleTexts.length - 1, Math.floor(random() * exampleTexts.length))]!;
    next = upsertEvent(next, {
      text: localizeUI("Тест · ") + example,
      date,
      time: `${pad2(Math.floor(minute / 60))}:${pad2(minute % 60)}`,
      delta,
      unit: "points",
      test: true,
    });
  }
  return { journal: next, date, previous };
}
