// The floor under a graph's value: a change may neither create a new deficit below 0.01 nor deepen
// an existing one, while old files with values under the floor stay readable and repairable.
import { calculate, type ComputedEvent, type Journal } from "./domain.js";
import { locale, localizeUI } from "./i18n.js";

export const PRICE_FLOOR = 0.01;
const QUOTED_TEXT_UNITS = 60;

function computedEvents(journal: Journal): ComputedEvent[] {
  return calculate(journal).flatMap((candle) => candle.events);
}

function formatValue(value: number): string {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 3 }).format(value);
}

function floorMessage(event: ComputedEvent): string {
  const text = event.text.slice(0, QUOTED_TEXT_UNITS);
  return localizeUI`Значение не может опуститься ниже 0,01. Запись «${text}» (${event.date}) даёт ${formatValue(event.after)}. Уменьши спад или исправь предыдущие записи. Падение на 100% и больше недоступно; рост может превышать 100%.`;
}

/** The next document unchanged, or an error naming the first change that breaks the floor. */
export function assertPriceChange(previous: Journal | null | undefined, next: Journal): Journal {
  const previousInitial = previous ? previous.settings.initial : PRICE_FLOOR;
  if (next.settings.initial < PRICE_FLOOR && next.settings.initial < previousInitial) {
    throw new Error(localizeUI("Начальное значение должно быть не меньше 0,01."));
  }
  const previousAfter = new Map<string, number>();
  if (previous) for (const event of computedEvents(previous)) previousAfter.set(event.id, event.after);
  for (const event of computedEvents(next)) {
    const limit = Math.min(PRICE_FLOOR, previousAfter.get(event.id) ?? PRICE_FLOOR);
    if (event.after < limit) throw new Error(floorMessage(event));
  }
  return next;
}
