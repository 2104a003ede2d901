// Resetting the chart's view: the automatic window for the current interval, ending today.
import { localDate } from "../domain.js";
import { DEFAULT_BARS } from "../timeline.js";
import { state } from "./state.js";

const DAY_MINUTES = 1440;
const MAX_SPAN_DAYS = 3650;

function daysBetween(from: string, to: string): number {
  return Math.round((Date.parse(`${to}T12:00:00Z`) - Date.parse(`${from}T12:00:00Z`)) / 86_400_000);
}

export function resetViewport(): void {
  const today = localDate();
  state.horizontalViewport = null;
  state.autoRange = true;
  state.autoLayout = true;
  state.manualPriceRange = null;
  state.intradayEnd = null;
  state.measuring = null;
  state.intradayCount = (DEFAULT_BARS[state.interval] ?? 90) * state.interval;
  if (state.interval > DAY_MINUTES) {
    const first = state.candles.find((candle) => candle.recorded)?.date ?? today;
    const history = Math.min(MAX_SPAN_DAYS, daysBetween(first, today) + 1);
    state.span = Math.max(Math.ceil((state.interval / DAY_MINUTES) * 8), history);
  } else {
    state.span = state.journal?.settings.chartDensity ?? 45;
  }
  state.end = today;
  cancelDrawing();
}

let drawingCanceller: () => void = () => undefined;

/** The chart tools register how a drawing in progress is cancelled. */
export function onCancelDrawing(cancel: () => void): void {
  drawingCanceller = cancel;
}

function cancelDrawing(): void {
  drawingCanceller();
}
