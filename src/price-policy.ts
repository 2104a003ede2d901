// The floor under a graph's value: a change may neither create a new deficit below 0.01 nor deepen
// an existing one, while old files with values under the floor stay readable and repairable.
import {
  calculate,
  firstCandleFrom,
  type ComputedEvent,
  type DayCandle,
  type Journal,
  type LocalDate,
} from "./domain.js";
import { locale, localizeUI } from "./i18n.js";

export const PRICE_FLOOR = 0.01;
const QUOTED_TEXT_UNITS = 60;

function computedEvents(candles: DayCandle[]): ComputedEvent[] {
  return candles.flatMap((candle) => candle.events);
}

function formatValue(value: number): string {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 3 }).format(value);
}

function floorMessage(event: ComputedEvent): string {
  const text = event.text.slice(0, QUOTED_TEXT_UNITS);
  return localizeUI`Значение не может опуститься ниже 0,01. Запись «${text}» (${event.date}) даёт ${formatValue(event.after)}. Уменьши спад или исправь предыдущие записи. Падение на 100% и больше недоступно; рост может превышать 100%.`;
}

function assertInitial(previous: Journal | null | undefined, next: Journal): void {
  const previousInitial = previous ? previous.settings.initial : PRICE_FLOOR;
  if (next.settings.initial < PRICE_FLOOR && next.settings.initial < previousInitial) {
    throw new Error(localizeUI("Начальное значение должно быть не меньше 0,01."));
  }
}

/** No event of `next` under the floor unless it was already as low or lower in `previous`. */
function assertFloor(previous: ComputedEvent[], next: ComputedEvent[]): void {
  const previousAfter = new Map<string, number>();
  for (const event of previous) previousAfter.set(event.id, event.after);
  for (const event of next) {
    const limit = Math.min(PRICE_FLOOR, previousAfter.get(event.id) ?? PRICE_FLOOR);
    if (event.after < limit) throw new Error(floorMessage(event));
  }
}

/** The next document unchanged, or an error naming the first change that breaks the floor. */
export function assertPriceChange(previous: Journal | null | undefined, next: Journal): Journal {
  assertInitial(previous, next);
  assertFloor(previous ? computedEvents(calculate(previous)) : [], computedEvents(calculate(next)));
  return next;
}

/**
 * The same judgement on a change that leaves every candle before `from` as it was: only the candles
 * from `from` on are compared, since unchanged events keep their values.
 */
export function assertPriceTail(
  previous: { journal: Journal; candles: DayCandle[] },
  next: { journal: Journal; candles: DayCandle[] },
  from: LocalDate,
): void {
  assertInitial(previous.journal, next.journal);
  const tail = (candles: DayCandle[]) => computedEvents(candles.slice(firstCandleFrom(candles, from)));
  assertFloor(tail(previous.candles), tail(next.candles));
}
