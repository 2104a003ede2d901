// Volume columns: only real events make volume; empty bars get a low decorative floor or a soft
// shoulder beside real volume, which never enters turnover.
import type { ComputedEvent } from "./domain.js";
import { round } from "./domain.js";
import type { Bar } from "./intraday.js";
import { rhythmSeed } from "./rhythm.js";

export interface VolumeColumn {
  count: number;
  value: number;
  height: number;
  decorative: boolean;
}

export type VolumeTone = "up" | "down" | "muted";

const IMPULSE_SHARE = 0.68;
const SHOULDER_WEIGHTS = [0.62, 0.36, 0.18, 0.07];
const TWO_POW_32 = 2 ** 32;

function isLive(event: ComputedEvent): boolean {
  return !event.deletedAt;
}

function liveCount(events: readonly ComputedEvent[]): number {
  let count = 0;
  for (const event of events) if (isLive(event)) count++;
  return count;
}

/** The absolute point changes of the live events, in cents. */
export function eventVolume(events: readonly ComputedEvent[]): number {
  let sum = 0;
  for (const event of events) {
    if (isLive(event) && Number.isFinite(event.delta)) sum += Math.abs(event.delta);
  }
  return round(sum);
}

export function volumeTone(value: number, direction: number): VolumeTone {
  if (direction < 0) return "down";
  if (direction > 0 || value === 0) return "up";
  return "muted";
}

// A chart redraw reuses most of its bars: the hashed jitter is kept with each bar.
const jitters = new WeakMap<Bar, number>();

function volumeJitter(bar: Bar): number {
  let jitter = jitters.get(bar);
  if (jitter === undefined) {
    jitter = rhythmSeed(`${bar.date ?? ""}:${bar.from ?? bar.time ?? ""}`) / TWO_POW_32;
    jitters.set(bar, jitter);
  }
  return jitter;
}

function shoulder(impulses: readonly number[], index: number, jitter: number): number {
  let best = 0;
  for (let i = 0; i < SHOULDER_WEIGHTS.length; i++) {
    const distance = i + 1;
    const neighbour = Math.max(impulses[index - distance] ?? 0, impulses[index + distance] ?? 0);
    best = Math.max(best, neighbour * SHOULDER_WEIGHTS[i]! * (0.75 + jitter * 0.25));
  }
  return best;
}

/** Linear heights against the peak real volume, so a 12 % change stands six times a 2 % one. */
export function chartVolume(bars: readonly Bar[], maxHeight = 70): VolumeColumn[] {
  const values = bars.map((bar) => eventVolume(bar.events));
  const peak = values.reduce((most, value) => Math.max(most, value), 0);
  const impulses = values.map((value) => (peak > 0 ? (value / peak) * maxHeight * IMPULSE_SHARE : 0));
  return bars.map((bar, i) => {
    const value = values[i]!;
    const jitter = volumeJitter(bar);
    const floor = maxHeight * (0.045 + jitter * 0.065);
    return {
      count: liveCount(bar.events),
      value,
      height: value > 0 ? impulses[i]! : Math.max(floor, shoulder(impulses, i, jitter)),
      decorative: value === 0,
    };
  });
}
