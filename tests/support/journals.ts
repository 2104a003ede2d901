// Small journal documents for the storage suites.
import { createJournal, upsertEvent, validateJournal, type Journal } from "../../src/domain.js";

/** A valid, empty graph. */
export function graph(name: string, initial = 1000): Journal {
  return validateJournal(createJournal(name, initial));
}

/** The document with one more event of the given delta in points. */
export function withEvent(journal: Journal, text: string, delta = 1, date = "2026-03-01"): Journal {
  return validateJournal(upsertEvent(journal, { date, time: "10:00", text, delta, unit: "points" }));
}

export const stored = (journal: Journal): string => JSON.stringify(journal, null, 2);

/** A valid graph of events with long texts, whose two-space JSON is at least `chars` characters long. */
export function journalOfLength(chars: number, letter = "x"): Journal {
  const base = graph("Big");
  const text = letter.repeat(4000);
  const events = Array.from({ length: Math.ceil(chars / 4000) }, (_, i) => ({
    id: `e${i}`,
    date: "2026-01-01",
    createdAt: base.createdAt,
    updatedAt: base.createdAt,
    deletedAt: null,
    time: "10:00",
    order: i,
    text,
    delta: 0,
    unit: "points",
  }));
  return validateJournal({ ...base, events });
}
