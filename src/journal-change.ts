// A change to a journal judged by what it changed: the changed records checked against the rules and
// the others, the day candles recomputed from the first changed date, and the price floor held on
// those days. Its verdict and candles are those of checking and computing the whole document.
import {
  calculate,
  calculateFrom,
  firstChangedDate,
  validateChange,
  type DayCandle,
  type Journal,
} from "./domain.js";
import { assertPriceTail } from "./price-policy.js";

// The candles of each journal computed so far; a document and its candles are never changed in place.
const known = new WeakMap<Journal, DayCandle[]>();

// Each checked document beside the journal it was checked on: the store, given a shown press's
// document on the journal it was shown on, takes it without checking it a second time.
const checkedOn = new WeakMap<Journal, Journal>();

/** The day candles of a journal, computed once per document. */
export function candlesOf(journal: Journal): DayCandle[] {
  let candles = known.get(journal);
  if (!candles) {
    candles = calculate(journal);
    known.set(journal, candles);
  }
  return candles;
}

/** `copy`, a document with the same events, days and initial value as `source` (a stored copy of it). */
export function adoptCandles(source: Journal, copy: Journal): Journal {
  const candles = known.get(source);
  if (candles && !known.has(copy)) known.set(copy, candles);
  return copy;
}

/**
 * `next`, a version of `previous` that keeps its unchanged records as the same objects, checked as a
 * whole document would be (normalised, with its candles known); or the error of the first rule it breaks.
 */
export function applyChange(previous: Journal, next: Journal): Journal {
  if (checkedOn.get(next) === previous) return next;
  const journal = validateChange(previous, next);
  const from = firstChangedDate(previous, journal);
  const before = candlesOf(previous);
  const candles = from === null ? before : calculateFrom(journal, before, from);
  if (from !== null) assertPriceTail({ journal: previous, candles: before }, { journal, candles }, from);
  known.set(journal, candles);
  checkedOn.set(journal, previous);
  return journal;
}
