// Quick moves: one press of the up or down button records a small market-like tick. Presses of one
// direction on one day within five minutes merge into one growing event whose caption climbs
// through four stages. Merging keeps no state of its own: it is read from the events each time.
import type { RandomSource } from "./chart-phrases.js";
import {
  calculate,
  localDate,
  localTime,
  nextOrder,
  round,
  upsertEvent,
  type DayCandle,
  type Journal,
  type JournalEvent,
  type QuickMove,
} from "./domain.js";
import { localizeUI } from "./i18n.js";

export type Direction = "up" | "down";

export const QUICK_MOVE_WINDOW_MS = 5 * 60 * 1000;

/** A press moves the value by 0.2 % of it, rounded to hundredths. */
const STEP_SHARE = 0.2 / 100;

interface CaptionStage {
  threshold: number;
  up: readonly string[];
  down: readonly string[];
}

const SOURCE_STAGES: readonly CaptionStage[] = [
  {
    threshold: 1,
    up: [
      "Тик спроса",
      "Зелёный сигнал",
      "Лёгкий заход",
      "Первый бид",
      "Лента ожила",
      "Покупатель на месте",
      "Импульс снизу",
      "Короткий рывок",
      "Свеча зажглась",
      "Спрос подал знак",
    ],
    down: [
      "Красный сигнал",
      "Первый аск",
      "Лента остыла",
      "Локальный откат",
      "Спрос притих",
      "Продажа на старте",
      "Шаг вниз",
      "Свеча потяжелела",
      "Тихий отток",
      "Импульс к опоре",
    ],
  },
  {
    threshold: 5,
    up: [
      "Биды держат темп",
      "Выкуп пошёл",
      "Спрос перехватывает",
      "Зелёная серия",
      "Покупатели давят",
      "Рынок оживился",
      "Уровень под натиском",
      "Разгон начался",
      "Лента ускорилась",
      "Импульс крепнет",
    ],
    down: [
      "Аски перевесили",
      "Продажи усилились",
      "Красная серия",
      "Откат набирает ход",
      "Спрос отступает",
      "Уровень не удержан",
      "Давление продавцов",
      "Спуск ускорился",
      "Выход из позиции",
      "Лента тяжелеет",
    ],
  },
  {
    threshold: 10,
    up: [
      "Спрос ведёт рынок",
      "Уверенное ралли",
      "Пробой набирает силу",
      "Зелёный разгон",
      "Покупатели перехватили ход",
      "Цена выходит выше",
      "Выкуп без паузы",
      "Свечи ускоряются",
      "Восходящий импульс",
      "Движение закрепляется",
    ],
    down: [
      "Продавцы ведут рынок",
      "Снижение ускоряется",
      "Поддержка сдана",
      "Красный разгон",
      "Выход из диапазона",
      "Покупатели теряют темп",
      "Давление нарастает",
      "Серия ликвидаций",
      "Откат становится трендом",
      "Продавцы перехватили ход",
    ],
  },
  {
    threshold: 20,
    up: [
      "Крупный игрок выкупает",
      "Стакан смели вверх",
      "Киты заходят в позицию",
      "Большой зелёный импульс",
      "Спрос перехватил рынок",
      "Пробой с продолжением",
      "Мощная волна выкупа",
      "Цена взяла высоту",
      "Рынок развернули вверх",
      "Покупатели задают тренд",
    ],
    down: [
      "Крупный игрок разгружается",
      "Стакан продавили вниз",
      "Киты выходят из позиции",
      "Большая волна продаж",
      "Предложение перехватило рынок",
      "Пробой вниз с продолжением",
      "Массовая фиксация",
      "Цена потеряла опору",
      "Рынок развернули вниз",
      "Продавцы задают тренд",
    ],
  },
];

export const STAGES: readonly CaptionStage[] = SOURCE_STAGES.map((stage) => ({
  threshold: stage.threshold,
  up: stage.up.map((caption) => localizeUI(caption)),
  down: stage.down.map((caption) => localizeUI(caption)),
}));

/** Stage 1 to 4 for a press count: thresholds 1, 5, 10 and 20. */
export function quickMoveStage(count: number): number {
  let stage = 1;
  for (let i = 0; i < STAGES.length; i++) if (count >= STAGES[i]!.threshold) stage = i + 1;
  return stage;
}

function lastPressOf(event: JournalEvent): number {
  return Date.parse(event.quickMove?.lastAt ?? event.createdAt);
}

/** The live quick-move event of that direction and day that a press at `at` continues, if any. */
export function recentQuickMove(
  events: readonly JournalEvent[],
  direction: Direction,
  date: string,
  at: number,
  windowMs: number = QUICK_MOVE_WINDOW_MS,
): JournalEvent | undefined {
  let found: JournalEvent | undefined;
  let foundAt = -Infinity;
  for (const event of events) {
    const move = event.quickMove;
    if (event.deletedAt !== null || event.date !== date || move?.direction !== direction) continue;
    if (!Number.isSafeInteger(move.count)) continue;
    const last = lastPressOf(event);
    if (!(last <= at && at - last <= windowMs)) continue;
    if (last > foundAt) {
      found = event;
      foundAt = last;
    }
  }
  return found;
}

export interface QuickMoveChoice {
  stage: number;
  variant: number;
  text: string;
}

/** The caption of a press: its stage's caption at a random variant other than the previous one. */
export function chooseQuickMove(
  direction: Direction,
  count: number,
  random: RandomSource,
  previousVariant = -1,
): QuickMoveChoice {
  const stage = Math.min(4, Math.max(1, quickMoveStage(count)));
  const captions = STAGES[stage - 1]![direction];
  let variant = Math.min(9, Math.max(0, Math.floor(random() * 10)));
  if (variant === previousVariant) variant = (variant + 1) % 10;
  return { stage, variant, text: `${captions[variant]!} (x${count})` };
}

export interface QuickMoveResult {
  journal: Journal;
  eventId: string;
  caption: string;
  /** The graph's value before the press, where the event's animation starts. */
  fromValue: number;
}

function currentValue(journal: Journal, candles: DayCandle[]): number {
  return candles.at(-1)?.close ?? journal.settings.initial;
}

function computedChange(candles: DayCandle[], event: JournalEvent): number {
  // A continued press is today's: its candle and its event are searched from the end.
  const day = candles.findLast((candle) => candle.date === event.date);
  return day?.events.find((computed) => computed.id === event.id)?.delta ?? event.delta;
}

/**
 * One press applied to the latest journal: a new event, or the continued one grown by a step. The
 * journal's day candles are passed when already known (on a large journal computing them is most of a
 * press), and the id a new event takes when the press must give the same event each time it is
 * applied. The new document shares every other record with the given one.
 */
export function applyQuickMove(
  journal: Journal,
  direction: Direction,
  pressedAt: Date,
  random: RandomSource,
  { candles = calculate(journal), newEventId }: { candles?: DayCandle[]; newEventId?: string } = {},
): QuickMoveResult {
  const value = currentValue(journal, candles);
  const step = round(Math.abs(value) * STEP_SHARE);
  if (step === 0)
    throw new Error(localizeUI("При таком значении шаг 0,2% меньше минимального шага графика 0,01."));
  const date = localDate(pressedAt);
  const continued = recentQuickMove(journal.events, direction, date, pressedAt.getTime());
  const count = (continued?.quickMove?.count ?? 0) + 1;
  const change = continued ? computedChange(candles, continued) : 0;
  const choice = chooseQuickMove(direction, count, random, continued?.quickMove?.variant ?? -1);
  const quickMove: QuickMove = {
    direction,
    count,
    stage: choice.stage,
    variant: choice.variant,
    lastAt: pressedAt.toISOString(),
  };
  const next = upsertEvent(
    journal,
    {
      text: choice.text,
      date,
      time: localTime(pressedAt),
      delta: round(direction === "up" ? change + step : change - step),
      unit: "points",
      quickMove,
    },
    continued?.id,
    newEventId,
  );
  const event = continued
    ? next.events.findLast((e) => e.id === continued.id && e.deletedAt === null)
    : next.events.at(-1);
  if (!event) throw new Error(localizeUI("Не удалось обновить быстрое событие."));
  // A new event already comes last of its day; a continued one may have others recorded after it.
  if (continued) event.order = nextOrder(next.events, event.date, event.id);
  return { journal: next, eventId: event.id, caption: choice.text, fromValue: value };
}
