// The journal model: one graph as a document, its validation, its pure operations, and the value
// engine that turns its events into day candles. Every operation returns a new document.
import { validateCoin } from "./coin.js";
import { localizeUI } from "./i18n.js";
import { validateAppearance } from "./themes.js";

export const VERSION = 2;

export type Timestamp = string;
export type LocalDate = string;
export type Unit = "points" | "percent";

export interface RecordBase {
  id: string;
  date: LocalDate;
  createdAt: Timestamp;
  updatedAt: Timestamp;
  deletedAt: Timestamp | null;
  [key: string]: unknown;
}

export interface QuickMove {
  direction: "up" | "down";
  count: number;
  stage: number;
  variant: number;
  lastAt?: Timestamp;
}

export interface JournalEvent extends RecordBase {
  time: string;
  order: number;
  text: string;
  delta: number;
  unit: Unit;
  test?: boolean;
  quickMove?: QuickMove;
}

export interface DayRecord extends RecordBase {
  title: string;
  note: string;
}

export interface Starter {
  remaining: number;
  seed: number;
  at: number;
}

export interface JournalSettings {
  name: string;
  initial: number;
  theme: "dark" | "light" | "system";
  reducedMotion: boolean;
  interpolate: boolean;
  timeZone: string;
  appearance?: import("./themes.js").Appearance;
  coin?: import("./coin.js").Coin;
  rhythmStrength?: 1 | 4 | 8;
  starter?: Starter;
  followEvent?: boolean;
  liveChart?: boolean;
  showVolume?: boolean;
  eventAnimation?: boolean;
  experimentalRandom?: boolean;
  eventOrder?: "newest" | "time";
  chartDensity?: 45 | 90 | 180;
  baselineLevel?: 25 | 50 | 75;
  favoriteDays?: LocalDate[];
  [key: string]: unknown;
}

export interface Journal {
  schemaVersion: number;
  id: string;
  revision: number;
  createdAt: Timestamp;
  updatedAt: Timestamp;
  settings: JournalSettings;
  events: JournalEvent[];
  days: DayRecord[];
  [key: string]: unknown;
}

export type ComputedEvent = JournalEvent & {
  inputValue: number;
  before: number;
  after: number;
  percent: number | null;
};

export interface DayCandle {
  date: LocalDate;
  events: ComputedEvent[];
  title: string;
  note: string;
  recorded: boolean;
  open: number;
  high: number;
  low: number;
  close: number;
  delta: number;
  percent: number | null;
}

export interface WidgetSnapshot {
  schemaVersion: 1;
  graphId: string;
  name: string;
  date: LocalDate;
  timeZone: string;
  value: number;
  delta: number;
  percent: number | null;
  recorded: boolean;
  series: { date: LocalDate; value: number }[];
  updatedAt: Timestamp;
}

/** Fields of an event as the interface gives them; unknown keys are carried into the record. */
export interface EventFields {
  date: LocalDate;
  time?: string;
  text?: string;
  delta?: number;
  unit?: Unit;
  test?: boolean;
  quickMove?: QuickMove;
  [key: string]: unknown;
}

export interface DayFields {
  date: LocalDate;
  title?: string;
  note?: string;
  [key: string]: unknown;
}

const NUDGE = 2 ** -52;
const VALUE_BOUND = 1e15;
const MAX_INITIAL = 1e9;
const MAX_DELTA = 1e7;
const MAX_EVENTS = 100000;
const MAX_DAYS = 50000;
const MAX_FAVORITES = 50000;
const DEFAULT_TIME = "12:00";
const WIDGET_SERIES_LENGTH = 30;
const MIN_DATE = "1900-01-01";
const MAX_DATE = "2200-12-31";
/** Deepest nesting of arrays and objects a document may have (the document itself is level 1). */
export const MAX_JSON_DEPTH = 512;

// ---------------------------------------------------------------------------------------------
// Small value tests

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isText(value: unknown, maxUnits: number): value is string {
  return typeof value === "string" && value.length <= maxUnits;
}

// Unicode White_Space, not String.prototype.trim: U+0085 is white space, U+FEFF is not.
const BLANK = /^\p{White_Space}*$/u;

function isBlank(text: string): boolean {
  const first = text.charCodeAt(0);
  if (first > 32 && first < 127) return false; // printable ASCII is never white space
  return BLANK.test(text);
}

function isFlag(value: unknown): value is boolean {
  return value === true || value === false;
}

function isSafeIntegerAtLeast(value: unknown, min: number): value is number {
  return Number.isSafeInteger(value) && (value as number) >= min;
}

function isIntegerIn(value: unknown, min: number, max: number): value is number {
  return Number.isInteger(value) && (value as number) >= min && (value as number) <= max;
}

function isTwoDecimalAmount(value: unknown, maxMagnitude: number): value is number {
  return (
    typeof value === "number" &&
    Number.isFinite(value) &&
    Math.abs(value) <= maxMagnitude &&
    round(value) === value
  );
}

function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return isLeapYear(year) ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}

function isRealDay(year: number, month: number, day: number): boolean {
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

const TIMESTAMP_SHAPE = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2}(?:\.\d{3})?)?(?:Z|[+-]\d{2}:\d{2})?$/;
const EVENT_TIME_SHAPE = /^(?:[01]\d|2[0-3]):[0-5]\d$/;

/** A local calendar date YYYY-MM-DD from 1900-01-01 to 2200-12-31 that names a real day. */
export function validDate(value: unknown): value is LocalDate {
  if (typeof value !== "string" || value.length !== 10 || !hasDateShape(value, 0)) return false;
  if (value < MIN_DATE || value > MAX_DATE) return false;
  return isRealDay(digits(value, 0, 4), digits(value, 5, 7), digits(value, 8, 10));
}

function isDigitAt(text: string, at: number): boolean {
  const code = text.charCodeAt(at);
  return code >= 48 && code <= 57;
}

/** Four digits, a hyphen, two digits, a hyphen and two digits from `at`, read by character codes. */
function hasDateShape(text: string, at: number): boolean {
  return (
    isDigitAt(text, at) &&
    isDigitAt(text, at + 1) &&
    isDigitAt(text, at + 2) &&
    isDigitAt(text, at + 3) &&
    text.charCodeAt(at + 4) === 45 &&
    isDigitAt(text, at + 5) &&
    isDigitAt(text, at + 6) &&
    text.charCodeAt(at + 7) === 45 &&
    isDigitAt(text, at + 8) &&
    isDigitAt(text, at + 9)
  );
}

// Records of one save share their stamps, so the last accepted one is remembered.
let lastTimestamp = "1970-01-01T00:00:00.000Z";

// Read by character positions once the shape matched: three timestamps per record add up.
function isTimestamp(value: unknown): value is Timestamp {
  if (value === lastTimestamp) return true;
  if (!isTimestampText(value)) return false;
  lastTimestamp = value;
  return true;
}

function isTimestampText(value: unknown): value is Timestamp {
  if (typeof value !== "string" || !TIMESTAMP_SHAPE.test(value)) return false;
  if (!isRealDay(digits(value, 0, 4), digits(value, 5, 7), digits(value, 8, 10))) return false;
  if (digits(value, 11, 13) > 23 || digits(value, 14, 16) > 59) return false;
  if (value[16] === ":" && digits(value, 17, 19) > 59) return false;
  const sign = value[value.length - 6];
  const hasOffset = value.length > 16 && (sign === "+" || sign === "-");
  return (
    !hasOffset ||
    (digits(value, value.length - 5, value.length - 3) <= 23 &&
      digits(value, value.length - 2, value.length) <= 59)
  );
}

const zoneVerdicts = new Map<string, boolean>();

function isKnownTimeZone(zone: string): boolean {
  let known = zoneVerdicts.get(zone);
  if (known === undefined) {
    try {
      new Intl.DateTimeFormat("en-US", { timeZone: zone });
      known = zone !== "";
    } catch {
      known = false;
    }
    zoneVerdicts.set(zone, known);
  }
  return known;
}

// ---------------------------------------------------------------------------------------------
// Dates and times

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

/** The local calendar date of a moment. */
export function localDate(moment: Date = new Date()): LocalDate {
  return `${moment.getFullYear()}-${pad2(moment.getMonth() + 1)}-${pad2(moment.getDate())}`;
}

/** The local time of a moment as HH:MM. */
export function localTime(moment: Date = new Date()): string {
  return `${pad2(moment.getHours())}:${pad2(moment.getMinutes())}`;
}

function digits(text: string, from: number, to: number): number {
  let n = 0;
  for (let i = from; i < to; i++) n = n * 10 + text.charCodeAt(i) - 48;
  return n;
}

/** Days since 1970-01-01 of a YYYY-MM-DD date on the proleptic Gregorian calendar, without Date objects. */
export function daysSinceEpoch(date: LocalDate): number {
  const year = digits(date, 0, 4);
  const month = digits(date, 5, 7);
  const day = digits(date, 8, 10);
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfYear = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

/** The YYYY-MM-DD date a number of days after 1970-01-01. */
export function dateFromDays(days: number): LocalDate {
  const z = days + 719468;
  const era = Math.floor(z / 146097);
  const dayOfEra = z - era * 146097;
  const yearOfEra = Math.floor(
    (dayOfEra - Math.floor(dayOfEra / 1460) + Math.floor(dayOfEra / 36524) - Math.floor(dayOfEra / 146096)) /
      365,
  );
  const dayOfYear = dayOfEra - (365 * yearOfEra + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100));
  const shifted = Math.floor((5 * dayOfYear + 2) / 153);
  const day = dayOfYear - Math.floor((153 * shifted + 2) / 5) + 1;
  const month = shifted < 10 ? shifted + 3 : shifted - 9;
  const year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return `${String(year).padStart(4, "0")}-${pad2(month)}-${pad2(day)}`;
}

/** Whole calendar days later (or earlier); pure calendar arithmetic, so no zone or DST shift can move it. */
export function shiftDate(date: LocalDate, days: number): LocalDate {
  return dateFromDays(daysSinceEpoch(date) + days);
}

function nowStamp(): Timestamp {
  return new Date().toISOString();
}

function newId(): string {
  return crypto.randomUUID();
}

function systemTimeZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
}

/** Sets a key as an own data property; a "__proto__" key from parsed JSON must never become the prototype. */
function setOwn(target: Json, key: string, value: unknown): void {
  if (key === "__proto__") {
    Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  } else {
    target[key] = value;
  }
}

/** A deep copy of parsed JSON that keeps the order of keys. */
function cloneJson<T>(value: T): T {
  if (typeof value !== "object" || value === null) return value;
  if (Array.isArray(value)) {
    const out = new Array(value.length);
    for (let i = 0; i < value.length; i++) out[i] = cloneJson(value[i]);
    return out as T;
  }
  const out: Json = {};
  for (const key in value) {
    if (Object.hasOwn(value, key)) setOwn(out, key, cloneJson((value as Json)[key]));
  }
  return out as T;
}

// ---------------------------------------------------------------------------------------------
// Rounding and the value engine

/** Two-decimal rounding; the nudge away from zero makes 1.005 round up as written. */
export function round(n: number): number {
  const nudged = n + Math.sign(n) * NUDGE;
  return Math.round(nudged * 100) / 100;
}

/** The change as a percentage of the base's magnitude; none against a base of 0. */
export function percentage(delta: number, base: number): number | null {
  if (base === 0) return null;
  return round((delta / Math.abs(base)) * 100);
}

const collator = new Intl.Collator();

/** The order of events within one day: time, then order, then id. */
export function compareEvents(a: JournalEvent, b: JournalEvent): number {
  const timeA = a.time ?? DEFAULT_TIME;
  const timeB = b.time ?? DEFAULT_TIME;
  if (timeA !== timeB) return timeA < timeB ? -1 : 1;
  if (a.order !== b.order) return a.order - b.order;
  return collator.compare(a.id, b.id);
}

// A day's events sort by one number each, (clock, order, position) packed into a double below 2^53,
// sorted natively: a comparator called from the sort was a third of `calculate`. Anything that does not
// pack (a time not of two-digit digits, a large order, a repeated time and order) falls back to it.
const POSITION_SPAN = 2 ** 19;
const ORDER_SPAN = 2 ** 20;
let sortKeys = new Float64Array(256);

/** "HH:MM" read as the number HHMM, which orders as the text does; -1 for any other value. */
function clockNumber(time: string): number {
  if (time.length !== 5 || time.charCodeAt(2) !== 58) return -1;
  const clock = digitAt(time, 0) * 1000 + digitAt(time, 1) * 100 + digitAt(time, 3) * 10 + digitAt(time, 4);
  return clock >= 0 ? clock : -1;
}

/** The digit at a position, or a number that makes any clock built with it negative. */
function digitAt(text: string, at: number): number {
  const digit = text.charCodeAt(at) - 48;
  return digit >= 0 && digit <= 9 ? digit : -1e5;
}

/** Ascending in place: by insertion for the few events of most days, natively for more. */
function sortNumbers(keys: Float64Array): void {
  if (keys.length > 48) {
    keys.sort();
    return;
  }
  for (let i = 1; i < keys.length; i++) {
    const key = keys[i]!;
    let at = i - 1;
    while (at >= 0 && keys[at]! > key) {
      keys[at + 1] = keys[at]!;
      at--;
    }
    keys[at + 1] = key;
  }
}

/** The events of one day in compareEvents order, as a new array. */
function sortDayEvents(events: JournalEvent[]): JournalEvent[] {
  const count = events.length;
  if (count > POSITION_SPAN) return events.slice().sort(compareEvents);
  if (sortKeys.length < count) sortKeys = new Float64Array(count * 2);
  const keys = sortKeys.subarray(0, count);
  for (let i = 0; i < count; i++) {
    const { time, order } = events[i]!;
    const clock = clockNumber(time ?? DEFAULT_TIME);
    if (clock < 0 || !Number.isInteger(order) || order < 0 || order >= ORDER_SPAN) {
      return events.slice().sort(compareEvents);
    }
    keys[i] = (clock * ORDER_SPAN + order) * POSITION_SPAN + i;
  }
  sortNumbers(keys);
  const sorted = new Array<JournalEvent>(count);
  let previousRank = -1;
  for (let i = 0; i < count; i++) {
    const position = keys[i]! % POSITION_SPAN;
    const rank = keys[i]! - position;
    if (rank === previousRank) return events.slice().sort(compareEvents);
    previousRank = rank;
    sorted[i] = events[position]!;
  }
  return sorted;
}

function tooLarge(): never {
  throw new Error(localizeUI("Итог графика слишком велик. Уменьши изменение или начальное значение."));
}

interface DayGroup {
  date: LocalDate;
  events: JournalEvent[];
  title: string;
  note: string;
}

/** The live records of every date from `from` on (all dates when none is given), by ascending date. */
function groupByDate(journal: Journal, from: LocalDate = ""): DayGroup[] {
  const groups = new Map<LocalDate, DayGroup>();
  const groupOf = (date: LocalDate): DayGroup => {
    let group = groups.get(date);
    if (!group) {
      group = { date, events: [], title: "", note: "" };
      groups.set(date, group);
    }
    return group;
  };
  for (const day of journal.days) {
    if (day.deletedAt !== null || day.date < from) continue;
    const group = groupOf(day.date);
    group.title = day.title;
    group.note = day.note;
  }
  for (const event of journal.events) {
    if (event.deletedAt === null && event.date >= from) groupOf(event.date).events.push(event);
  }
  return [...groups.values()].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

function pointsChange(event: JournalEvent, before: number): number {
  if (event.unit === "percent") return round((Math.abs(before) * event.delta) / 100);
  return event.delta;
}

/**
 * A plain object built by `new`: the engine gives it room for a record's fields and the four computed
 * ones inside the object, where `{}` keeps most of them in a second allocation that grows.
 */
const PlainRecord = function (this: Json) {} as unknown as new () => Json;
PlainRecord.prototype = Object.prototype;

/** A shallow copy; Object.assign would turn a "__proto__" data key into the copy's prototype. */
function copyRecord(record: Json): Json {
  if (!Object.hasOwn(record, "__proto__")) return Object.assign(new PlainRecord(), record);
  const out: Json = {};
  for (const key of Object.keys(record)) setOwn(out, key, record[key]);
  return out;
}

// Built by assignment: an object spread that then replaces an existing key is many times slower.
function computedEvent(event: JournalEvent, change: number, before: number, after: number): ComputedEvent {
  const out = copyRecord(event);
  out.inputValue = event.delta;
  out.delta = change;
  out.before = before;
  out.after = after;
  out.percent = percentage(change, before);
  return out as ComputedEvent;
}

/** Day candles in ascending date order for every date with a live event or day record. */
export function calculate(journal: Journal): DayCandle[] {
  return runValues(groupByDate(journal), journal.settings.initial, true);
}

/**
 * The day candles of `journal` when `previous` are those of a journal that differs from it only on
 * `from` and later dates (same initial value): the earlier candles are kept, the rest recomputed.
 */
export function calculateFrom(journal: Journal, previous: DayCandle[], from: LocalDate): DayCandle[] {
  const kept = firstCandleFrom(previous, from);
  const start = kept > 0 ? previous[kept - 1]!.close : journal.settings.initial;
  return previous.slice(0, kept).concat(runValues(groupByDate(journal, from), start, true));
}

/** The index of the first candle dated `from` or later (candles ascend by date). */
export function firstCandleFrom(candles: DayCandle[], from: LocalDate): number {
  let low = 0;
  let high = candles.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (candles[middle]!.date < from) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** The date a record's change touches: the earlier of its old and new dates. */
function earlierDate(a: RecordBase | undefined, b: RecordBase | undefined): LocalDate | null {
  if (!a || !b) return (a ?? b)?.date ?? null;
  return a.date < b.date ? a.date : b.date;
}

function firstChangedIn(before: RecordBase[], after: RecordBase[]): LocalDate | null {
  let first: LocalDate | null = null;
  const length = Math.max(before.length, after.length);
  for (let i = 0; i < length; i++) {
    if (before[i] === after[i]) continue;
    const date = earlierDate(before[i], after[i]);
    if (date !== null && (first === null || date < first)) first = date;
  }
  return first;
}

/**
 * The earliest date whose candle can differ between two versions of a journal that share their
 * unchanged records (a changed record is a new object): "" when every candle may differ (another
 * initial value), null when no record changed.
 */
export function firstChangedDate(before: Journal, after: Journal): LocalDate | null {
  if (before.settings.initial !== after.settings.initial) return "";
  const events = firstChangedIn(before.events, after.events);
  const days = firstChangedIn(before.days, after.days);
  if (events === null || days === null) return events ?? days;
  return events < days ? events : days;
}

/** The running value through the groups' live events from `start`; `collect` false only checks the value bound. */
function runValues(groups: DayGroup[], start: number, collect: boolean): DayCandle[] {
  const candles: DayCandle[] = [];
  let value = start;
  for (const group of groups) {
    const open = value;
    let high = value;
    let low = value;
    const events: ComputedEvent[] = [];
    for (const event of sortDayEvents(group.events)) {
      const before = value;
      const change = pointsChange(event, before);
      value = round(value + change);
      if (!Number.isFinite(value) || Math.abs(value) > VALUE_BOUND) tooLarge();
      if (value > high) high = value;
      if (value < low) low = value;
      if (collect) events.push(computedEvent(event, change, before, value));
    }
    if (!collect) continue;
    const delta = round(value - open);
    candles.push({
      date: group.date,
      events,
      title: group.title,
      note: group.note,
      recorded: true,
      open,
      high,
      low,
      close: value,
      delta,
      percent: percentage(delta, open),
    });
  }
  return candles;
}

/** A day without records that holds the value it was given. */
export function fillerCandle(date: LocalDate, value: number): DayCandle {
  return {
    date,
    events: [],
    title: "",
    note: "",
    recorded: false,
    open: value,
    high: value,
    low: value,
    close: value,
    delta: 0,
    percent: percentage(0, value),
  };
}

/** One candle for every date from start to end inclusive, filling gaps with the carried value. */
export function calendar(
  candles: DayCandle[],
  initial: number,
  start: LocalDate,
  end: LocalDate,
): DayCandle[] {
  let value = initial;
  let next = 0;
  while (next < candles.length && candles[next]!.date < start) value = candles[next++]!.close;
  const out: DayCandle[] = [];
  for (let date = start; date <= end; date = shiftDate(date, 1)) {
    const candle = candles[next]?.date === date ? candles[next++]! : fillerCandle(date, value);
    out.push(candle);
    value = candle.close;
  }
  return out;
}

/** A summary of one day for widget clients. */
export function widgetSnapshot(journal: Journal, date: LocalDate = localDate()): WidgetSnapshot {
  const upToDay = calculate(journal).filter((candle) => candle.date <= date);
  const last = upToDay[upToDay.length - 1];
  const today = last?.date === date ? last : undefined;
  return {
    schemaVersion: 1,
    graphId: journal.id,
    name: journal.settings.name,
    date,
    timeZone: journal.settings.timeZone,
    value: last ? last.close : journal.settings.initial,
    delta: today ? today.delta : 0,
    percent: today ? today.percent : null,
    recorded: today !== undefined,
    series: upToDay
      .slice(-WIDGET_SERIES_LENGTH)
      .map((candle) => ({ date: candle.date, value: candle.close })),
    updatedAt: journal.updatedAt,
  };
}

// ---------------------------------------------------------------------------------------------
// Creating and editing

/** A new, empty document (not validated). */
export function createJournal(
  name: string = localizeUI("Мой путь"),
  initial = 1000,
  theme: JournalSettings["theme"] = "dark",
): Journal {
  const stamp = nowStamp();
  return {
    schemaVersion: VERSION,
    id: newId(),
    revision: 0,
    createdAt: stamp,
    updatedAt: stamp,
    settings: { name, initial, theme, reducedMotion: false, interpolate: true, timeZone: systemTimeZone() },
    events: [],
    days: [],
  };
}

export function nextOrder(events: JournalEvent[], date: LocalDate, exceptId: string | undefined): number {
  let largest = -1;
  for (const event of events) {
    if (event.deletedAt === null && event.date === date && event.id !== exceptId && event.order > largest) {
      largest = event.order;
    }
  }
  return largest + 1;
}

// A record's identity and birth never change; a "__proto__" field must not reach its prototype.
const KEPT_ON_EDIT = new Set(["id", "createdAt", "__proto__"]);

/** Copies the given fields onto a stored record, except the ones an edit never changes. */
function copyEditedFields(record: Json, fields: Json): void {
  for (const key of Object.keys(fields)) {
    if (!KEPT_ON_EDIT.has(key)) record[key] = cloneJson(fields[key]);
  }
}

/**
 * Adds an event (with `newEventId` when given), or changes the live event with the given id. The new
 * document shares every record it does not change with the given one; the changed or added event is
 * a new object.
 */
export function upsertEvent(
  journal: Journal,
  fields: EventFields,
  id?: string,
  newEventId = newId(),
): Journal {
  const complete = { time: localTime(), unit: "points" as Unit, ...fields };
  const copy: Journal = { ...journal, events: journal.events.slice() };
  const stamp = nowStamp();
  // Ids are unique, and the event edited is most often a recent one: searched from the end.
  const at = id === undefined ? -1 : copy.events.findLastIndex((e) => e.id === id && e.deletedAt === null);
  if (at >= 0) {
    const found = cloneJson(copy.events[at]!);
    // An event kept on its date keeps its order; the search for the next one reads every event.
    const order = found.date === complete.date ? found.order : nextOrder(copy.events, complete.date, id);
    copyEditedFields(found, complete);
    found.order = order;
    found.updatedAt = stamp;
    copy.events[at] = found;
    return copy;
  }
  copy.events.push({
    ...cloneJson(complete),
    id: newEventId,
    order: nextOrder(copy.events, complete.date, id),
    createdAt: stamp,
    updatedAt: stamp,
    deletedAt: null,
  } as JournalEvent);
  const starter = journal.settings.starter;
  if (starter && starter.remaining > 0 && complete.test !== true) {
    copy.settings = { ...journal.settings, starter: { ...starter, remaining: starter.remaining - 1 } };
  }
  return copy;
}

/** Adds the day record of a date, or changes the live one. */
export function upsertDay(journal: Journal, fields: DayFields): Journal {
  const copy = cloneJson(journal);
  const stamp = nowStamp();
  const found = copy.days.find((day) => day.date === fields.date && day.deletedAt === null);
  if (found) {
    copyEditedFields(found, fields);
    found.updatedAt = stamp;
    return copy;
  }
  copy.days.push({
    ...cloneJson(fields),
    id: newId(),
    createdAt: stamp,
    updatedAt: stamp,
    deletedAt: null,
  } as DayRecord);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// The demonstration graph

const DEMO_DAYS = 75;
const DEMO_TITLES = [
  "Маленькая победа",
  "Просто хороший день",
  "День для себя",
  "Новый ритм",
  "Не всё по плану",
  "Важный разговор",
  "Снова в движении",
];
const DEMO_MORNINGS = [
  "Прогулка без телефона",
  "Закончил то, что откладывал",
  "Устал и разрешил себе отдохнуть",
  "Ужин с близким человеком",
  "Хорошая тренировка",
  "Не успел сделать запланированное",
  "Прочитал несколько глав",
  "Встретился с друзьями",
];
// Morning texts by i mod 6; the tired and the missed ones belong to other moments of the story.
const DEMO_MORNING_PICK = [0, 1, 3, 4, 6, 7];
const DEMO_HARD_MORNING = "Тяжёлое утро, многое пошло не по плану";
const DEMO_MISSED = "Не успел сделать запланированное";
const DEMO_WALK = "Вечерняя прогулка помогла выдохнуть";
const DEMO_NOTE =
  "Сегодня получилось остановиться и заметить, сколько хорошего есть вокруг. Не всё было идеально — и это нормально. Продолжаю свой путь.";

/**
 * A sample history of the last 75 days (69 of them with two events) for the demonstration. Today's
 * events lie at 40 % and 80 % of the elapsed day, so both are already in the past.
 */
export function demoJournal(moment: Date = new Date()): Journal {
  let journal = createJournal(localizeUI("Мой путь"), 1000, "dark");
  const today = localDate(moment);
  const elapsed = moment.getHours() * 60 + moment.getMinutes();
  const demoTime = (share: number): string => {
    const minute = Math.floor(elapsed * share);
    return `${pad2(Math.floor(minute / 60))}:${pad2(minute % 60)}`;
  };
  for (let i = 0; i < DEMO_DAYS; i++) {
    if (i % 13 === 4) continue;
    const isToday = i === DEMO_DAYS - 1;
    const date = shiftDate(today, i - (DEMO_DAYS - 1));
    const down = i % 7 === 4 || i % 9 === 2;
    journal = upsertEvent(journal, {
      date,
      time: isToday ? demoTime(0.4) : "10:20",
      text: localizeUI(down ? DEMO_HARD_MORNING : DEMO_MORNINGS[DEMO_MORNING_PICK[i % 6]!]!),
      delta: down ? -25 - (i % 12) : 12 + (i % 21),
      unit: "points",
    });
    const missed = i % 3 === 0;
    journal = upsertEvent(journal, {
      date,
      time: isToday ? demoTime(0.8) : "18:45",
      text: localizeUI(missed ? DEMO_MISSED : DEMO_WALK),
      delta: missed ? -15 : 8 + (i % 8),
      unit: "points",
    });
    if (missed || isToday) {
      journal = upsertDay(journal, {
        date,
        title: localizeUI(DEMO_TITLES[i % 7]!),
        note: localizeUI(DEMO_NOTE),
      });
    }
  }
  return journal;
}

// ---------------------------------------------------------------------------------------------
// Validation

class Invalid extends Error {}

function reject(message: string): never {
  throw new Invalid(localizeUI(message));
}

function rejectField(label: string): never {
  const shownLabel = label === "id" ? label : localizeUI(label);
  throw new Invalid(localizeUI("Некорректное поле: ") + shownLabel);
}

const THEMES: readonly unknown[] = ["dark", "light", "system"];
const SETTING_FLAGS = ["followEvent", "liveChart", "showVolume", "eventAnimation", "experimentalRandom"];

function checkDocumentHeader(doc: Json): void {
  if (!isText(doc.id, 100)) rejectField("id");
  if (doc.id === "") reject("Отсутствует id");
  if (!isSafeIntegerAtLeast(doc.revision, 0)) reject("Некорректная ревизия");
  if (!isTimestamp(doc.createdAt) || !isTimestamp(doc.updatedAt)) reject("Некорректные даты изменения");
}

function isValidStarter(starter: unknown): boolean {
  return (
    isObject(starter) &&
    isIntegerIn(starter.remaining, 0, 30) &&
    isIntegerIn(starter.seed, 0, 4294967295) &&
    Number.isSafeInteger(starter.at) &&
    isIntegerIn(starter.at, -36816480, 121495680)
  );
}

function isValidFavoriteDays(days: unknown): boolean {
  if (!Array.isArray(days) || days.length > MAX_FAVORITES) return false;
  const seen = new Set<string>();
  for (const day of days) {
    if (!validDate(day) || seen.has(day)) return false;
    seen.add(day);
  }
  return true;
}

function isOptionalOneOf(value: unknown, allowed: readonly unknown[]): boolean {
  return value === undefined || allowed.includes(value);
}

function checkSettings(settings: unknown): asserts settings is Json {
  if (!isObject(settings)) reject("Отсутствуют настройки");
  if (!isText(settings.name, 80)) rejectField("название");
  if (isBlank(settings.name)) reject("Нужно название графика");
  if (!isTwoDecimalAmount(settings.initial, MAX_INITIAL)) {
    reject("Начальное значение: до миллиарда, не более двух знаков после запятой");
  }
  if (!THEMES.includes(settings.theme) || !isFlag(settings.reducedMotion)) reject("Некорректная тема");
  validateAppearance(settings.appearance);
  validateCoin(settings.coin);
  if (!isOptionalOneOf(settings.rhythmStrength, [1, 4, 8])) reject("Некорректный ритм");
  if (settings.starter !== undefined && !isValidStarter(settings.starter))
    reject("Некорректный стартовый ритм");
  if (SETTING_FLAGS.some((key) => settings[key] !== undefined && !isFlag(settings[key]))) {
    reject("Некорректная настройка графика");
  }
  if (!isOptionalOneOf(settings.eventOrder, ["newest", "time"])) reject("Некорректный порядок списка");
  if (!isOptionalOneOf(settings.chartDensity, [45, 90, 180])) reject("Некорректная плотность графика");
  if (!isOptionalOneOf(settings.baselineLevel, [25, 50, 75])) reject("Некорректный уровень базовой линии");
  if (settings.favoriteDays !== undefined && !isValidFavoriteDays(settings.favoriteDays)) {
    reject("Некорректный список избранных дней");
  }
  if (settings.interpolate === undefined) settings.interpolate = true;
  if (!isFlag(settings.interpolate)) reject("Некорректный режим интерполяции");
  if (!isText(settings.timeZone, 100)) rejectField("часовой пояс");
  if (!isKnownTimeZone(settings.timeZone)) reject("Некорректный часовой пояс");
}

interface RecordWalk {
  ids: Set<unknown>;
  /** Orders of live events by date. */
  eventOrders: Map<string, Set<number>>;
  dayDates: Set<string>;
  fromVersion1: boolean;
}

function checkCommonFields(record: unknown, walk: RecordWalk): asserts record is Json {
  if (!isObject(record)) reject("Повреждённая запись");
  if (!isText(record.id, 100)) rejectField("id записи");
  const seen = walk.ids.size;
  if (record.id === "" || walk.ids.add(record.id).size === seen) reject("Повторяющийся id");
  if (!validDate(record.date) || !isTimestamp(record.createdAt) || !isTimestamp(record.updatedAt)) {
    reject("Некорректная дата записи");
  }
  if (record.deletedAt !== null && !isTimestamp(record.deletedAt)) reject("Некорректная отметка удаления");
}

function isValidQuickMove(move: unknown): move is Json {
  return (
    isObject(move) &&
    (move.direction === "up" || move.direction === "down") &&
    Number.isSafeInteger(move.count) &&
    isIntegerIn(move.count, 1, 100000) &&
    isIntegerIn(move.stage, 1, 4) &&
    isIntegerIn(move.variant, 0, 9)
  );
}

function checkEvent(event: Json, walk: RecordWalk): void {
  if (walk.fromVersion1 || event.unit === undefined) event.unit = "points";
  if (event.unit !== "points" && event.unit !== "percent") reject("Некорректная единица изменения");
  if (event.test !== undefined && !isFlag(event.test)) reject("Некорректная отметка тестовой записи");
  if (event.quickMove !== undefined) {
    if (!isValidQuickMove(event.quickMove)) reject("Некорректное быстрое изменение графика");
    const lastAt = event.quickMove.lastAt;
    if (lastAt !== undefined && !isTimestamp(lastAt)) reject("Некорректное время быстрого изменения графика");
  }
  if (!isText(event.text, 4000)) rejectField("событие");
  if (isBlank(event.text)) reject("Событие не может быть пустым");
  if (event.time === undefined) event.time = DEFAULT_TIME;
  if (typeof event.time !== "string" || !EVENT_TIME_SHAPE.test(event.time))
    reject("Некорректное время события");
  if (!isTwoDecimalAmount(event.delta, MAX_DELTA)) {
    reject("Изменение: до 10 миллионов, не более двух знаков после запятой");
  }
  if (!isSafeIntegerAtLeast(event.order, 0)) reject("Некорректный порядок событий");
  if (event.deletedAt === null) {
    const date = event.date as string;
    let orders = walk.eventOrders.get(date);
    if (orders === undefined) walk.eventOrders.set(date, (orders = new Set()));
    const seen = orders.size;
    if (orders.add(event.order).size === seen) reject("Повторяющийся порядок событий");
  }
}

function checkDay(day: Json, walk: RecordWalk): void {
  if (!isText(day.title, 120)) rejectField("название дня");
  if (!isText(day.note, 12000)) rejectField("описание дня");
  if (day.deletedAt === null) {
    if (walk.dayDates.has(day.date as string)) reject("Повторяющаяся дата заметки");
    walk.dayDates.add(day.date as string);
  }
}

function freshWalk(fromVersion1: boolean): RecordWalk {
  return { ids: new Set(), eventOrders: new Map(), dayDates: new Set(), fromVersion1 };
}

/** A record list is an array within its limit. */
function checkRecordList(list: unknown, limit: number): asserts list is unknown[] {
  if (!Array.isArray(list) || list.length > limit) reject("Слишком много записей или неверный формат");
}

function checkRecords(doc: Json, fromVersion1: boolean): void {
  const { events, days } = doc;
  checkRecordList(events, MAX_EVENTS);
  checkRecordList(days, MAX_DAYS);
  const walk = freshWalk(fromVersion1);
  for (const event of events) {
    checkCommonFields(event, walk);
    checkEvent(event, walk);
  }
  for (const day of days) {
    checkCommonFields(day, walk);
    checkDay(day, walk);
  }
}

function tooDeep(): never {
  throw new Invalid(localizeUI`Слишком глубокая вложенность данных. Допустимо уровней: ${MAX_JSON_DEPTH}`);
}

/**
 * cloneJson that refuses an array or object more than MAX_JSON_DEPTH levels deep (the value itself
 * being level 1), so its recursion never goes deeper than that: one walk instead of two.
 */
function cloneWithinDepth(value: unknown, depth: number): unknown {
  if (typeof value !== "object" || value === null) return value;
  if (depth > MAX_JSON_DEPTH) tooDeep();
  if (Array.isArray(value)) {
    const out = new Array(value.length);
    for (let i = 0; i < value.length; i++) out[i] = cloneWithinDepth(value[i], depth + 1);
    return out;
  }
  const out: Json = {};
  for (const key in value) {
    if (Object.hasOwn(value, key)) setOwn(out, key, cloneWithinDepth((value as Json)[key], depth + 1));
  }
  return out;
}

/** The indices of the records of `after` that are not the very objects at the same place in `before`. */
function changedIndices(before: unknown[], after: unknown[]): number[] {
  const changed: number[] = [];
  for (let i = 0; i < after.length; i++) if (before[i] !== after[i]) changed.push(i);
  return changed;
}

/** How many records have each of the given keys. */
function countsOf<T>(records: T[], keyOf: (record: T) => unknown, keys: Set<unknown>): Map<unknown, number> {
  const counts = new Map<unknown, number>();
  if (keys.size === 0) return counts;
  for (const record of records) {
    const key = keyOf(record);
    if (keys.has(key)) counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}

const repeats = (counts: Map<unknown, number>) => [...counts.values()].some((count) => count > 1);

const liveOrderKey = (event: JournalEvent) =>
  event.deletedAt === null ? `${event.date} ${event.order}` : null;
const liveDayKey = (day: DayRecord) => (day.deletedAt === null ? day.date : null);

/** A normalised copy of each changed record, checked alone as validateJournal checks it. */
function checkedRecords<T>(
  records: unknown[],
  changed: number[],
  check: (record: Json, walk: RecordWalk) => void,
): T[] {
  const out = records.slice() as T[];
  for (const at of changed) {
    const record = cloneWithinDepth(records[at], 3);
    const walk = freshWalk(false);
    checkCommonFields(record, walk);
    check(record, walk);
    out[at] = record as T;
  }
  return out;
}

/**
 * `next` checked as validateJournal checks a whole document, when `previous` passed that check and
 * `next` keeps every unchanged record as the same object (a changed or added record is a new one): the
 * header, the settings and the changed records are checked, and the changed records against all the
 * others for repeated ids, orders and day dates. The value bound is the value engine's to check on the
 * changed dates. A normalised copy sharing the unchanged records, or the error of the broken rule.
 */
export function validateChange(previous: Journal, next: Journal): Journal {
  const { events, days } = next;
  if (next.schemaVersion !== VERSION || !Array.isArray(events) || !Array.isArray(days)) {
    return validateJournal(next);
  }
  const changedEvents = changedIndices(previous.events, events);
  const changedDays = changedIndices(previous.days, days);
  // Checked one by one against all the others, changed records cost more than a whole check once
  // they are most of the document (a copy made by validateJournal shares none).
  if (2 * (changedEvents.length + changedDays.length) > events.length + days.length) {
    return validateJournal(next);
  }
  const doc = { ...next, settings: cloneWithinDepth(next.settings, 2) } as unknown as Json;
  checkDocumentHeader(doc);
  checkSettings(doc.settings);
  checkRecordList(events, MAX_EVENTS);
  checkRecordList(days, MAX_DAYS);
  doc.events = checkedRecords<JournalEvent>(events, changedEvents, checkEvent);
  doc.days = checkedRecords<DayRecord>(days, changedDays, checkDay);
  const journal = doc as unknown as Journal;
  assertUniqueAmongAll(previous, journal, changedEvents, changedDays);
  return journal;
}

/**
 * The keys of the changed records that the record before them in their place did not have. Two
 * records with one key cannot both have kept theirs, as the previous document repeated none; so only
 * these keys need counting over all the records.
 */
function newKeys<T>(after: T[], before: T[], changed: number[], keyOf: (record: T) => unknown): Set<unknown> {
  const keys = new Set<unknown>();
  for (const at of changed) {
    const key = keyOf(after[at]!);
    if (key !== null && (at >= before.length || keyOf(before[at]!) !== key)) keys.add(key);
  }
  return keys;
}

const idOf = (record: RecordBase) => record.id;

/** Changed records repeat no id of any record, no order of a live event on their date, no live day's date. */
function assertUniqueAmongAll(
  previous: Journal,
  journal: Journal,
  changedEvents: number[],
  changedDays: number[],
): void {
  const { events, days } = journal;
  const ids = new Set([
    ...newKeys<RecordBase>(events, previous.events, changedEvents, idOf),
    ...newKeys<RecordBase>(days, previous.days, changedDays, idOf),
  ]);
  const idCounts = countsOf<RecordBase>(events, idOf, ids);
  for (const [id, count] of countsOf<RecordBase>(days, idOf, ids)) {
    idCounts.set(id, (idCounts.get(id) ?? 0) + count);
  }
  if (repeats(idCounts)) reject("Повторяющийся id");
  const orders = newKeys(events, previous.events, changedEvents, liveOrderKey);
  // Only events on a changed event's date can repeat its order: the others are passed without a key.
  const orderDates = new Set(changedEvents.map((at) => events[at]!.date));
  const sameDates = orders.size > 0 ? events.filter((event) => orderDates.has(event.date)) : [];
  if (repeats(countsOf(sameDates, liveOrderKey, orders))) reject("Повторяющийся порядок событий");
  if (repeats(countsOf(days, liveDayKey, newKeys(days, previous.days, changedDays, liveDayKey)))) {
    reject("Повторяющаяся дата заметки");
  }
}

/** A normalised copy of a document, or an error with the message of the first broken rule. */
export function validateJournal(input: unknown): Journal {
  const schemaVersion = isObject(input) ? input.schemaVersion : undefined;
  if (schemaVersion !== 1 && schemaVersion !== 2) {
    reject("Неизвестная версия файла. Нужен файл «Тарво» версии 1 или 2.");
  }
  const doc = cloneWithinDepth(input, 1) as Json;
  doc.schemaVersion = VERSION;
  checkDocumentHeader(doc);
  checkSettings(doc.settings);
  checkRecords(doc, schemaVersion === 1);
  const journal = doc as unknown as Journal;
  runValues(groupByDate(journal), journal.settings.initial, false);
  return journal;
}
