// Where a pointer stands on the chart: its place in the drawn picture's units and the bar under it.
import { hitCandle } from "../chart-view.js";
import { currentFrame } from "./chart-panel.js";
import { state } from "./state.js";

const HOVER_TOLERANCE = 12;

export function chartElement(): HTMLElement | null {
  return document.getElementById("chart");
}

/** Screen pixels per unit of the drawn picture, which fits the chart keeping its proportions. */
export function pictureScale(chart: HTMLElement, geometry: { width: number; height: number }): number {
  return Math.min(chart.clientWidth / geometry.width, chart.clientHeight / geometry.height);
}

/** A pointer position in the drawn picture's units. */
export function chartPoint(event: { clientX: number; clientY: number }): { x: number; y: number } | null {
  const chart = chartElement();
  const geometry = currentFrame()?.geometry;
  if (!chart || !geometry || chart.clientWidth === 0 || chart.clientHeight === 0) return null;
  const box = chart.getBoundingClientRect();
  const scale = pictureScale(chart, geometry);
  return {
    x: (event.clientX - box.left - chart.clientLeft) / scale,
    y: (event.clientY - box.top - chart.clientTop) / scale,
  };
}

/** The pointer's distance from the chart's left inner edge, in CSS pixels. */
export function pointerInChart(event: { clientX: number }): number | undefined {
  const chart = chartElement();
  return chart ? event.clientX - chart.getBoundingClientRect().left - chart.clientLeft : undefined;
}

/** The bar under the pointer, or none. */
export function candleAtPointer(event: { clientX: number; clientY: number }): number | null {
  const point = chartPoint(event);
  const frame = currentFrame();
  if (!point || !frame) return null;
  return hitCandle(
    frame.visual,
    frame.geometry,
    state.chartStyle,
    point.x,
    point.y,
    HOVER_TOLERANCE,
    state.groupMoments,
  );
}
