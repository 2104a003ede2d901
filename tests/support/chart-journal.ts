// A fixed journal for the chart's page tests: sixty days ending on 2024-05-20.
import {
  createJournal,
  shiftDate,
  upsertDay,
  upsertEvent,
  validateJournal,
  type Journal,
} from "../../src/domain.js";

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

/** The day thirty days back, in the middle of the history, with many events and a long note. */
export const RICH_DAY = shiftDate(TODAY, -30);
export const RICH_EVENTS = 14;

/** The history with one rich day: more events and words than a card can show whole. */
export function richHistoryJournal(): Journal {
  let journal = historyJournal();
  for (let k = 0; k < RICH_EVENTS; k++) {
    const time = `1${k % 10}:${k < 10 ? "00" : "45"}`;
    const text = `Разговор номер ${k + 1} о планах на лето, переезде и новой работе`;
    journal = upsertEvent(journal, { date: RICH_DAY, time, text, delta: k % 3 === 0 ? -3 : 4 });
  }
  const note = "Длинный день: ".concat(
    "утро в дороге, встреча с друзьями, много мыслей о будущем. ".repeat(12),
  );
  journal = upsertDay(journal, { date: RICH_DAY, title: "Очень насыщенный день", note });
  return validateJournal(journal);
}
