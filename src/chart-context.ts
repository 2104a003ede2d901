// The run of empty minute bars around a bar, which the chart selects as one stretch.
import type { Bar } from "./intraday.js";

/** Minute bars without records: rhythm or flat gaps, future bars and starter bars. */
function isEmptyMoment(bar: Bar | undefined): boolean {
  return bar !== undefined && bar.intraday === true && !bar.recorded;
}

export function momentRun(bars: readonly Bar[], index: number): [number, number] {
  if (!isEmptyMoment(bars[index])) return [index, index];
  let first = index;
  let last = index;
  while (isEmptyMoment(bars[first - 1])) first--;
  while (isEmptyMoment(bars[last + 1])) last++;
  return [first, last];
}
