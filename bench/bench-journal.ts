// The generated journal every chart benchmark uses: 100 000 events over 36 500 days, fixed seed.
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { shiftDate, type Journal, type JournalEvent } from "../src/domain.js";

export const EVENTS = 100_000;
export const DAYS = 36_500;
const FIRST_DAY = "1925-01-01";
const STAMP = "2024-01-01T00:00:00.000Z";

export function generator(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

/** 100 000 events spread over the last 36 500 days, a few per active day. */
export function benchJournal(): Journal {
  const random = generator(7);
  const events: JournalEvent[] = [];
  const perDay = new Map<string, number>();
  for (let i = 0; i < EVENTS; i++) {
    const date = shiftDate(FIRST_DAY, Math.floor((i / EVENTS) * DAYS));
    const order = perDay.get(date) ?? 0;
    perDay.set(date, order + 1);
    const minute = Math.floor(random() * 1440);
    const percent = random() < 0.3;
    events.push({
      id: `event-${i}`,
      date,
      createdAt: STAMP,
      updatedAt: STAMP,
      deletedAt: null,
      time: `${pad2(Math.floor(minute / 60))}:${pad2(minute % 60)}`,
      order,
      text: "event",
      delta: percent ? Math.round((random() - 0.48) * 400) / 100 : Math.round((random() - 0.48) * 2000) / 100,
      unit: percent ? "percent" : "points",
    });
  }
  return {
    schemaVersion: 2,
    id: "bench",
    revision: 0,
    createdAt: STAMP,
    updatedAt: STAMP,
    settings: {
      name: "Bench",
      initial: 1000,
      theme: "dark",
      reducedMotion: false,
      interpolate: true,
      timeZone: "UTC",
    },
    events,
    days: [],
  };
}

export const MODEL_DAY_RECORDS = 20_000;
const MODEL_SPAN_DAYS = 3653;
const MODEL_START = "2015-01-01";

/** The text of 100 000 events and 20 000 day records over ten years, as a stored file holds them. */
export function modelJournalText(): string {
  const stamp = "2024-01-01T09:00:00.000Z";
  const orders = new Map<string, number>();
  const events = [];
  for (let i = 0; i < EVENTS; i++) {
    const date = shiftDate(MODEL_START, (i * 7919) % MODEL_SPAN_DAYS);
    const order = orders.get(date) ?? 0;
    orders.set(date, order + 1);
    const hour = String(i % 24).padStart(2, "0");
    const minute = String((i * 13) % 60).padStart(2, "0");
    events.push({
      id: `event-${i.toString(16).padStart(8, "0")}`,
      date,
      createdAt: stamp,
      updatedAt: stamp,
      deletedAt: null,
      time: `${hour}:${minute}`,
      order,
      text: `Event number ${i} of the generated journal`,
      delta: i % 5 === 0 ? ((i % 7) - 3) * 0.5 : ((i % 11) - 5) * 1.25,
      unit: i % 5 === 0 ? "percent" : "points",
    });
  }
  const days = [];
  for (let i = 0; i < MODEL_DAY_RECORDS; i++) {
    const date = shiftDate(MODEL_START, i % MODEL_SPAN_DAYS);
    const deletedAt = i < MODEL_SPAN_DAYS ? null : stamp;
    days.push({
      id: `day-${i}`,
      date,
      createdAt: stamp,
      updatedAt: stamp,
      deletedAt,
      title: `Day ${i}`,
      note: "A note.",
    });
  }
  const settings = {
    name: "Bench",
    initial: 100000,
    theme: "dark",
    reducedMotion: false,
    interpolate: true,
    timeZone: "UTC",
  };
  return JSON.stringify({
    schemaVersion: 2,
    id: "bench",
    revision: 1,
    createdAt: stamp,
    updatedAt: stamp,
    settings,
    events,
    days,
  });
}

/**
 * The model journal cut to `events` with one place left below the event limit, so that a quick-move
 * press can add one, and motion off, so that the value's text is final the moment it is drawn.
 */
export function pressJournal(events = EVENTS): Journal {
  const full = JSON.parse(modelJournalText()) as Journal;
  return {
    ...full,
    events: full.events.slice(1, events),
    settings: { ...full.settings, reducedMotion: true },
  };
}

let gc: (() => void) | null = null;

/**
 * Collecting the previous run's garbage first keeps one run's figure its own: the collector's own
 * threads, still marking what an earlier step left, would count in the process's CPU time.
 */
export function collectGarbage(): void {
  if (!gc) {
    setFlagsFromString("--expose-gc");
    gc = runInNewContext("gc") as () => void;
  }
  gc();
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

/** The value below which the given share of the values lie (nearest rank). */
export function percentile(values: number[], share: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)]!;
}
