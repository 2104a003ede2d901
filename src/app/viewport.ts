// Resetting the chart's view: the automatic window for the current interval, ending today.
import { localDate } from "../domain.js";
import type { ResetContext } from "../chart-view-model.js";
import { shell } from "./screens.js";
import { chartView, state } from "./state.js";

/** What a view reset reads from the journal on screen. */
export function resetContext(): ResetContext {
  return {
    today: localDate(),
    firstRecorded: state.candles.find((candle) => candle.recorded)?.date ?? null,
    chartDensity: state.journal?.settings.chartDensity,
  };
}

/** The default view of the interval (the current one unless a time frame is chosen). */
export function resetViewport(interval = state.interval): void {
  chartView.reset(resetContext(), interval);
  state.measuring = null;
  shell().actions.cancelDrawing();
}

/** The default window again, the price scale as it is (a double click on the time axis). */
export function resetLayout(): void {
  chartView.resetLayout(resetContext());
  state.measuring = null;
  shell().actions.cancelDrawing();
}
