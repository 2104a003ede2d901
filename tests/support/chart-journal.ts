// A fixed journal for the chart's page tests: sixty days ending on 2024-05-20.
import { createJournal, shiftDate, upsertEvent, validateJournal, type Journal } from "../../src/domain.js";

const TODAY = "2024-05-20";

/** Sixty days of one or two events a day with fixed deltas, ending today at noon. */
export function historyJournal(): Journal {
  let journal = createJournal("LIFEUSDT", 1000, "dark");
  for (let day = 59; day >= 0; day--) {
    const date = shiftDate(TODAY, -day);
    for (let k = 0; k < 1 + (day % 2); k++) {
      const delta = ((day * 11 + k * 7) % 29) - 14 || 5;
      journal = upsertEvent(journal, { date, time: k ? "18:30" : "09:15", text: `Шаг ${day}.${k}`, delta });
    }
  }
  return validateJournal(journal);
}
