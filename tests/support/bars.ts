// Small chart bars and computed events for the chart-series tests.
import type { ComputedEvent } from "../../src/domain.js";
import type { Bar } from "../../src/intraday.js";

/** A flat, unrecorded bar at the given price, with the fields given. */
export function bar(fields: Partial<Bar> = {}, price = 1): Bar {
  return {
    date: "2024-05-01",
    open: price,
    high: price,
    low: price,
    close: price,
    delta: 0,
    percent: 0,
    recorded: false,
    title: "",
    note: "",
    events: [],
    ...fields,
  };
}

/** Computed events of the given point changes; a pair gives a change and its deletion time. */
export function changes(...deltas: (number | [number, string])[]): ComputedEvent[] {
  return deltas.map((d) => {
    const [delta, deletedAt] = Array.isArray(d) ? d : [d, null];
    return { id: String(delta), delta, deletedAt } as ComputedEvent;
  });
}
