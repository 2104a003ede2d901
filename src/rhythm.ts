// Interval buckets of real events and the smooth rhythm curve that fills the stretches between
// them. The curve is a closed excursion around the last recorded value: it starts and ends on it,
// its size comes only from the last real change, and a later event never shapes it.

export interface RhythmEvent {
  at: number;
  before: number;
  after: number;
  delta: number;
  date?: string;
  time?: string;
  id?: string;
  source?: unknown;
}

/** What a group keeps of an event: its source when it has one, else the event itself. */
export type GroupItem<E> = E extends { source: infer S } ? Exclude<S, undefined> : E;

export interface RecordedGroup<T> {
  start: number;
  stop: number;
  open: number;
  close: number;
  high: number;
  low: number;
  events: T[];
  impulse: number;
  seed: number;
}

export interface RawBar<T> {
  from: number;
  to: number;
  open: number;
  close: number;
  high: number;
  low: number;
  events: T[];
}

const FNV_OFFSET = 2166136261;
const FNV_PRIME = 16777619;
const TWO_PI = 2 * Math.PI;
const GAP_SAMPLES = 8;

/** 32-bit FNV-1a, one code unit per code point (an astral character enters as its high surrogate). */
export function rhythmSeed(text: string): number {
  let seed = FNV_OFFSET;
  for (const character of text) {
    seed = Math.imul(seed ^ character.charCodeAt(0), FNV_PRIME) >>> 0;
  }
  return seed;
}

/** 1 % of the last real change per empty candle at strength 4, never more than half of it. */
export function rhythmAmplitude(impulse: number, count: number, strength = 4): number {
  const weight = Math.max(0, Number.isFinite(strength) ? strength / 4 : 1);
  return Math.abs(impulse) * Math.min(0.5, Math.max(0, count) * 0.01 * weight);
}

/** The parts of the curve that are fixed for one gap, so its samples only compute the wave. */
interface GapCurve {
  base: number;
  start: number;
  end: number;
  amplitude: number;
  phase: number;
  cycles: number;
  flat: boolean;
}

function gapCurve(
  base: number,
  impulse: number,
  start: number,
  end: number,
  interval: number,
  seed: number,
  strength: number,
): GapCurve {
  const flat = end <= start || !impulse;
  const count = Math.ceil((end - start) / interval);
  return {
    base,
    start,
    end,
    amplitude: flat ? 0 : rhythmAmplitude(impulse, count, strength),
    phase: ((seed % 997) / 997) * TWO_PI,
    cycles: Math.min(10, Math.max(1, Math.sqrt(count) / 1.5)),
    flat,
  };
}

function curveAt(curve: GapCurve, time: number): number {
  const { base, start, end, amplitude, phase, cycles } = curve;
  if (curve.flat || time <= start || time >= end) return base;
  const u = (time - start) / (end - start);
  const swing = Math.sin(Math.PI * u);
  const envelope = swing * swing;
  const wave =
    0.62 * Math.sin(TWO_PI * cycles * u + phase) +
    0.25 * Math.sin(TWO_PI * cycles * 1.85 * u + 0.7 * phase) +
    0.13 * Math.sin(TWO_PI * cycles * 3.1 * u + 1.3 * phase);
  const value = base + amplitude * envelope * wave;
  return base >= 0.01 ? Math.max(0.01, value) : value;
}

/**
 * A closed excursion around the base: sin² makes level and slope meet the anchors at both ends,
 * and a few broad swings with smaller pullbacks read like a market, not like noise per candle.
 */
export function rhythmValue(
  base: number,
  impulse: number,
  start: number,
  end: number,
  time: number,
  interval: number,
  seed = 0,
  strength = 4,
): number {
  return curveAt(gapCurve(base, impulse, start, end, interval, seed, strength), time);
}

function eventSeed(event: RhythmEvent): number {
  return rhythmSeed(`${event.date ?? ""}|${event.time ?? ""}|${event.id ?? ""}`);
}

/**
 * A bucket over a run of the sorted events. A long history has far more groups than a window
 * shows, so a group's event list and seed are made on first read.
 */
class Group<E extends RhythmEvent> implements RecordedGroup<GroupItem<E>> {
  readonly stop: number;
  close: number;
  high: number;
  low: number;
  impulse: number;
  last: number;
  private items: GroupItem<E>[] | undefined;
  private seedValue: number | undefined;

  constructor(
    private readonly source: readonly E[],
    readonly first: number,
    readonly start: number,
    stop: number,
    readonly open: number,
  ) {
    this.stop = stop;
    this.last = first;
    this.close = open;
    this.high = open;
    this.low = open;
    this.impulse = 0;
  }

  get events(): GroupItem<E>[] {
    this.items ??= this.source.slice(this.first, this.last + 1).map((e) => (e.source ?? e) as GroupItem<E>);
    return this.items;
  }

  /** The seed of the group's last event. */
  get seed(): number {
    this.seedValue ??= eventSeed(this.source[this.last]!);
    return this.seedValue;
  }
}

/** Buckets events (sorted by `at`) on interval multiples; events at or after the horizon stay out. */
export function recordedGroups<E extends RhythmEvent>(
  events: readonly E[],
  interval: number,
  horizon: number,
): RecordedGroup<GroupItem<E>>[] {
  const groups: Group<E>[] = [];
  let group: Group<E> | undefined;
  let impulse = 0;
  for (let i = 0; i < events.length; i++) {
    const event = events[i]!;
    if (event.at >= horizon) break;
    const start = Math.floor(event.at / interval) * interval;
    if (group === undefined || group.start !== start) {
      group = new Group(events, i, start, Math.min(start + interval, horizon), event.before);
      groups.push(group);
    }
    group.last = i;
    group.close = event.after;
    group.high = Math.max(group.high, event.before, event.after);
    group.low = Math.min(group.low, event.before, event.after);
    if (event.delta !== 0) impulse = Math.abs(event.delta);
    group.impulse = impulse;
  }
  return groups;
}

/** Index of the first group whose stop lies after the minute. */
function firstGroupAfter<T>(groups: readonly RecordedGroup<T>[], minute: number): number {
  let low = 0;
  let high = groups.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (groups[middle]!.stop <= minute) low = middle + 1;
    else high = middle;
  }
  return low;
}

function gapBar<T>(from: number, to: number, curve: GapCurve): RawBar<T> {
  const open = curveAt(curve, from);
  const close = curveAt(curve, to);
  let high = Math.max(open, close);
  let low = Math.min(open, close);
  for (let k = 1; k < GAP_SAMPLES; k++) {
    const sample = curveAt(curve, from + ((to - from) * k) / GAP_SAMPLES);
    if (sample > high) high = sample;
    if (sample < low) low = sample;
  }
  return { from, to, open, close, high, low, events: [] };
}

/** Bars from start (aligned to the interval) to end: recorded groups as they are, gaps from the curve. */
export function rhythmBars<T>(
  groups: readonly RecordedGroup<T>[],
  initial: number,
  interval: number,
  start: number,
  end: number,
  interpolate = true,
  strength = 4,
  horizon = end,
): RawBar<T>[] {
  const bars: RawBar<T>[] = [];
  let cursor = firstGroupAfter(groups, start);
  let previous = cursor > 0 ? groups[cursor - 1] : undefined;
  let curve: GapCurve | undefined;
  let curveOwner: RecordedGroup<T> | undefined;
  for (let from = start; from < end; from += interval) {
    const to = Math.min(horizon, from + interval);
    const group = groups[cursor];
    if (group !== undefined && group.start === from) {
      const { open, close, high, low, events } = group;
      bars.push({ from, to, open, close, high, low, events });
      previous = group;
      cursor++;
      continue;
    }
    // One curve per gap: every bar of the gap samples the same excursion.
    if (curve === undefined || curveOwner !== previous) {
      const base = previous?.close ?? initial;
      curve = interpolate
        ? gapCurve(
            base,
            previous?.impulse ?? 0,
            previous?.stop ?? start,
            group?.start ?? horizon,
            interval,
            previous?.seed ?? 0,
            strength,
          )
        : gapCurve(base, 0, 0, 0, interval, 0, strength);
      curveOwner = previous;
    }
    bars.push(gapBar(from, to, curve));
  }
  return bars;
}

/** A value bridged between two known points; the chart itself never bridges towards a future event. */
export function bridgeValue(
  a: { t: number; value: number },
  b: { t: number; value: number },
  t: number,
  seed = 0,
  animated = true,
  strength = 4,
): number {
  if (t <= a.t) return a.value;
  if (t >= b.t) return b.value;
  if (!animated) return a.value;
  const base = a.value + ((b.value - a.value) * (t - a.t)) / (b.t - a.t);
  const impulse = Math.max(Math.abs(b.value - a.value), Math.abs(a.value) * 0.001);
  return rhythmValue(base, impulse, a.t, b.t, t, 1, seed, strength);
}
