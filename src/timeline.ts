// Calendar minutes, the multi-day minute timeline, candle titles and the moving average.
import { dateFromDays, daysSinceEpoch, type ComputedEvent, type DayCandle } from "./domain.js";
import { localizeUI } from "./i18n.js";
import { assertMinuteInterval, DEFAULT_TIME, minuteBar, minuteOf, type Bar } from "./intraday.js";
import { recordedGroups, rhythmBars, type RecordedGroup, type RhythmEvent } from "./rhythm.js";

export type { Bar } from "./intraday.js";

export const DEFAULT_BARS: Readonly<Record<number, number>> = { 1: 180, 5: 144, 15: 128, 60: 168, 240: 126 };
export const MAX_BARS = 2400;

const MINUTES_PER_DAY = 1440;

/** Minutes since 1970-01-01 00:00 with the local date and clock read as if they were UTC. */
export function minuteAt(date: string, minute = 0): number {
  return daysSinceEpoch(date) * MINUTES_PER_DAY + minute;
}

/** The date that contains a calendar minute. */
export function dateAt(minute: number): string {
  return dateFromDays(Math.floor(minute / MINUTES_PER_DAY));
}

/**
 * One event of the flattened history: its calendar minute and the event itself. The rest is read
 * through from the event, which keeps 100 000 entries small.
 */
class IndexedEvent implements RhythmEvent {
  constructor(
    readonly at: number,
    readonly source: ComputedEvent,
  ) {}
  get order(): number {
    return this.source.order;
  }
  get date(): string {
    return this.source.date;
  }
  get time(): string {
    return this.source.time;
  }
  get id(): string {
    return this.source.id;
  }
  get before(): number {
    return this.source.before;
  }
  get after(): number {
    return this.source.after;
  }
  get delta(): number {
    return this.source.delta;
  }
}

interface CachedGroups {
  observedEnd: number;
  groups: RecordedGroup<ComputedEvent>[];
}

/** A window drawn lately: a pan or a zoom computes only the bars it adds. */
interface CachedWindow {
  key: string;
  bars: Bar[];
}

interface HistoryIndex {
  events: IndexedEvent[];
  /** Titles of the days that have one; every other day's bars carry the empty text. */
  titles: Map<string, string>;
  groups: Map<number, CachedGroups>;
  /** The latest windows, newest first: the chart's own and the warm-up bars before it. */
  windows: CachedWindow[];
}

const CACHED_WINDOWS = 2;

// Keyed by the day-series array itself: a recalculated journal is a new array with a new index,
// and a replaced series takes its index with it.
const historyIndexes = new WeakMap<readonly DayCandle[], HistoryIndex>();

function buildHistoryIndex(series: readonly DayCandle[]): HistoryIndex {
  const events: IndexedEvent[] = [];
  const titles = new Map<string, string>();
  for (const day of series) {
    if (day.title) titles.set(day.date, day.title);
    const midnight = minuteAt(day.date);
    for (const event of day.events) {
      events.push(new IndexedEvent(midnight + minuteOf(event.time ?? DEFAULT_TIME), event));
    }
  }
  // Calculated days already list their events in chart order; the stable sort (full ties keep the
  // series order) only runs for a series that does not.
  if (!inChartOrder(events)) events.sort(compareIndexed);
  return { events, titles, groups: new Map(), windows: [] };
}

function compareIndexed(a: IndexedEvent, b: IndexedEvent): number {
  return a.at - b.at || a.order - b.order;
}

function inChartOrder(events: readonly IndexedEvent[]): boolean {
  for (let i = 1; i < events.length; i++) if (compareIndexed(events[i - 1]!, events[i]!) > 0) return false;
  return true;
}

function historyIndex(series: readonly DayCandle[]): HistoryIndex {
  let index = historyIndexes.get(series);
  if (index === undefined) {
    index = buildHistoryIndex(series);
    historyIndexes.set(series, index);
  }
  return index;
}

/** One group list per interval, kept only for the observed end it was built for. */
function groupsFor(
  index: HistoryIndex,
  interval: number,
  observedEnd: number,
): RecordedGroup<ComputedEvent>[] {
  const cached = index.groups.get(interval);
  if (cached !== undefined && cached.observedEnd === observedEnd) return cached.groups;
  const groups = recordedGroups(index.events, interval, observedEnd);
  index.groups.set(interval, { observedEnd, groups });
  return groups;
}

/** The first bar start of a window: never before the first event's bucket, never more than MAX_BARS. */
function windowStart(start: number, end: number, firstAt: number, interval: number): number {
  const earliest = Math.max(start, end - interval * MAX_BARS);
  const aligned = Math.floor(Math.max(earliest, firstAt) / interval) * interval;
  // Aligning down under an end that falls inside a bucket would add a 2401st bar.
  const excess = Math.ceil((end - aligned) / interval) - MAX_BARS;
  return excess > 0 ? aligned + excess * interval : aligned;
}

export function timeline(
  series: readonly DayCandle[],
  initial: number,
  interval: number,
  start: number,
  end: number,
  interpolate = true,
  observedEnd = end,
  strength = 4,
): Bar[] {
  assertMinuteInterval(interval);
  end = Math.min(end, observedEnd);
  if (end <= start) return [];
  const index = historyIndex(series);
  const first = index.events[0];
  if (first === undefined || first.at >= end) return [];
  start = windowStart(start, end, first.at, interval);
  const span: BarSpan = { index, initial, interval, interpolate, strength, observedEnd };
  // A bar depends only on its own start once these are fixed, so the last window's bars are reused.
  const key = `${initial}|${interval}|${interpolate}|${strength}|${observedEnd}`;
  const reused = index.windows.find(
    (window) => window.key === key && overlaps(window.bars, start, end, interval),
  );
  const bars = reuseWindow(span, reused?.bars ?? [], start, end);
  index.windows = [{ key, bars }, ...index.windows.filter((window) => window !== reused)].slice(
    0,
    CACHED_WINDOWS,
  );
  return bars;
}

function overlaps(bars: readonly Bar[], start: number, end: number, interval: number): boolean {
  return bars.length > 0 && bars[0]!.from! < end && bars.at(-1)!.from! + interval > start;
}

interface BarSpan {
  index: HistoryIndex;
  initial: number;
  interval: number;
  interpolate: boolean;
  strength: number;
  observedEnd: number;
}

/** The bars of [start, end) from the cached ones that fall inside and new ones for the rest. */
function reuseWindow(span: BarSpan, cached: readonly Bar[], start: number, end: number): Bar[] {
  if (!overlaps(cached, start, end, span.interval)) return barsBetween(span, start, end);
  const cachedStart = cached[0]!.from!;
  const cachedEnd = cached.at(-1)!.from! + span.interval;
  const kept = cached.filter((bar) => bar.from! >= start && bar.from! < end);
  const before = start < cachedStart ? barsBetween(span, start, Math.min(end, cachedStart)) : [];
  const after = end > cachedEnd ? barsBetween(span, cachedEnd, end) : [];
  return [...before, ...kept, ...after];
}

/** Freshly computed bars whose buckets start in [start, end); start is on the interval's grid. */
function barsBetween(span: BarSpan, start: number, end: number): Bar[] {
  const { index, initial, interval, interpolate, strength, observedEnd } = span;
  const groups = groupsFor(index, interval, observedEnd);
  const raws = rhythmBars(groups, initial, interval, start, end, interpolate, strength, observedEnd);
  const bars: Bar[] = [];
  let day = NaN;
  let date = "";
  let origin = 0;
  let title = "";
  for (const raw of raws) {
    const rawDay = Math.floor(raw.from / MINUTES_PER_DAY);
    if (rawDay !== day) {
      day = rawDay;
      date = dateAt(raw.from);
      origin = minuteAt(date);
      title = index.titles.get(date) ?? "";
    }
    bars.push(minuteBar(raw, interpolate, date, origin, title, true));
  }
  return bars;
}

const UP_TITLES: readonly (readonly string[])[] = [
  [
    "Маленький шажок",
    "Тихий плюс",
    "На полшага выше",
    "Первый зелёный тик",
    "Тёплый отскок",
    "Плюс без спешки",
    "Рост по крупицам",
    "Чуть выше опоры",
    "Маленькая зелёная свеча",
    "На один тик ближе",
  ],
  [
    "Набирая высоту",
    "Зелёная волна",
    "Поймал попутный ветер",
    "Отскок от поддержки",
    "Покупатели настроения",
    "Укрепляю позиции",
    "Спокойный ап-тренд",
    "Выше вчерашнего уровня",
    "Плюс набирает силу",
    "Спрос на хороший день",
  ],
  [
    "Уверенный разгон",
    "Выход на новый уровень",
    "День с импульсом",
    "Зелёный коридор",
    "Пробой сопротивления",
    "Быки вышли на сцену",
    "Закрепление выше",
    "Импульс продолжения",
    "Новая ступень тренда",
    "Набираю обороты",
  ],
  [
    "Сильный пробой вверх",
    "На гребне волны",
    "Ралли настроения",
    "День мощного пампа",
    "Ускорение тренда",
    "Зелёный прорыв",
    "Рывок через сопротивление",
    "Бычий разбег",
    "Свеча с характером",
    "Высота взята",
  ],
  [
    "Своя луна",
    "Большой рывок",
    "Зелёный взлёт",
    "Памп на весь день",
    "Полетели выше",
    "Ракетная свеча",
    "За пределами диапазона",
    "Бычий праздник",
    "День большого импульса",
    "Личный выход на орбиту",
  ],
];

const DOWN_TITLES: readonly (readonly string[])[] = [
  [
    "Лёгкая рябь",
    "Небольшой откат",
    "Шаг на выдохе",
    "Красный тик",
    "Короткая передышка",
    "Микрокоррекция",
    "На полшага ниже",
    "Тень на зелёном пути",
    "Небольшая пауза тренда",
    "Откат на один уровень",
  ],
  [
    "Красная волна",
    "Проверка опоры",
    "Встречный ветер",
    "Тест поддержки",
    "Медведи на горизонте",
    "Отступление к опоре",
    "День лёгкой коррекции",
    "Под давлением",
    "Ретест настроения",
    "Минус без паники",
  ],
  [
    "Зона турбулентности",
    "Глубокий ретест",
    "День коррекции",
    "Медвежий заход",
    "Поиск новой опоры",
    "Откат после разгона",
    "Проверка на прочность",
    "Красный коридор",
    "Коррекция с характером",
    "У нижней границы",
  ],
  [
    "Резкая просадка",
    "Красный шторм",
    "Сильная встряска",
    "Пробой вниз",
    "День сильного давления",
    "Медвежий импульс",
    "Поддержка под ударом",
    "Глубокий откат",
    "Красная лавина",
    "Трудный участок тренда",
  ],
  [
    "Чёрный день графика",
    "В эпицентре шторма",
    "Крутое пике",
    "Резкий дамп",
    "Медвежья буря",
    "Штормовая свеча",
    "Большая просадка",
    "День обвала",
    "За нижней границей",
    "Испытание большой волной",
  ],
];

const TIER_LIMITS = [0.3, 1, 3, 7];

function titleTier(percent: number | null): number {
  const size = Math.abs(percent ?? 0);
  const tier = TIER_LIMITS.findIndex((limit) => size < limit);
  return tier === -1 ? TIER_LIMITS.length : tier;
}

function titleSeed(text: string): number {
  let seed = 0;
  for (let i = 0; i < text.length; i++) seed = (Math.imul(seed, 31) + text.charCodeAt(i)) >>> 0;
  return seed;
}

/** A stable market-flavoured title: the same bar always reads the same. */
export function candleTitle(bar: Bar): string {
  if (bar.title) return bar.title;
  if (!bar.recorded) return localizeUI(bar.synthetic ? "Промежутки" : "Без новых записей");
  if (bar.delta === 0) return localizeUI("На своей отметке");
  const lists = bar.delta > 0 ? UP_TITLES : DOWN_TITLES;
  const seed = titleSeed(bar.date + (bar.time ?? ""));
  return localizeUI(lists[titleTier(bar.percent)]![seed % 10]!);
}

/** Simple moving average of the closes; null until the window is full. */
export function movingAverage(bars: readonly Bar[], length = 14): (number | null)[] {
  const out: (number | null)[] = [];
  let sum = 0;
  for (let i = 0; i < bars.length; i++) {
    sum += bars[i]!.close;
    if (i >= length) sum -= bars[i - length]!.close;
    out.push(i < length - 1 ? null : sum / length);
  }
  return out;
}
