// Moving the chart: the buttons and keys, dragging the plot, the price scale and the time axis,
// the wheel and the two-finger pinch. Every step works in logical coordinates, changes the view
// through ChartView and ends in drawChart.
import {
  accumulateWheel,
  chartZone,
  clampRatio,
  wheelPixels,
  wheelPriceFactor,
  wheelZoomFactor,
  zoomView,
  PRICE_WHEEL_LIMIT,
  TIME_WHEEL_LIMIT,
} from "../chart-interaction.js";
import { captureLogicalRange, panLogicalRange, type LogicalRange } from "../chart-navigation.js";
import {
  candlePriceRange,
  logicalCentre,
  scalePriceRange,
  shiftPriceRange,
  type PriceRange,
} from "../chart-view.js";
import { DAY_FRAME } from "../calendar-bars.js";
import { chartHorizon, nowMinuteAt } from "../chart-window.js";
import { localDate, shiftDate } from "../domain.js";
import { STARTER_CANDLE_MINUTES } from "../starter.js";
import { minuteAt } from "../timeline.js";
import {
  hoverAt,
  hoverState,
  keepCard,
  pointerLeft,
  selectDay,
  selectHover,
  togglePin,
} from "./chart-card.js";
import { currentFrame, drawChart } from "./chart-panel.js";
import { candleAtPointer, chartElement, chartPoint } from "./chart-pointer.js";
import { clearFocus } from "./focus.js";
import { render } from "./render.js";
import { chartView, state } from "./state.js";
import { resetLayout } from "./viewport.js";
import { bindVolumeResizer } from "./volume-resizer.js";

const DRAG_THRESHOLD = 6;
const DRAG_RATE = 2.5;
const BUTTON_ZOOM_IN = 0.65;
const BUTTON_ZOOM_OUT = 1.5;
const KEY_ZOOM_IN = 0.7;
const KEY_ZOOM_OUT = 1.4;

/** A press the chart tools take instead of navigation (a plain left press with a tool active). */
export interface ToolPress {
  active(): boolean;
  press(event: PointerEvent, x: number, y: number): void;
  /** Called whenever the view moves: pan, zoom, drag or reset. */
  viewMoved(): void;
}

let tools: ToolPress = { active: () => false, press: () => undefined, viewMoved: () => undefined };

interface ChartDrag {
  pointerId: number;
  startX: number;
  startY: number;
  lastX: number;
  lastY: number;
  view: LogicalRange;
  range: PriceRange | null;
  moved: boolean;
  pressCandle: number | null;
  mode: "ordinary" | "time-scale";
}

interface PriceDrag {
  pointerId: number;
  startY: number;
  lastY: number;
  range: PriceRange;
  mode: "scale" | "pan";
}

interface Pinch {
  view: LogicalRange;
  distance: number;
  centreX: number;
  anchor: number;
}

const interaction = {
  chartDrag: null as ChartDrag | null,
  priceDrag: null as PriceDrag | null,
  pinch: null as Pinch | null,
  touches: new Map<number, { x: number; y: number }>(),
  frame: 0,
  wheelTime: { delta: 0, pan: false, anchor: 0.5 },
  wheelPrice: { delta: 0, anchor: 0.5 },
};

// --- The view ------------------------------------------------------------------------------------

function isMinuteChart(): boolean {
  return state.interval < DAY_FRAME;
}

/** The current view in logical coordinates. */
export function currentLogicalViewport(): LogicalRange | null {
  if (state.horizontalViewport) return state.horizontalViewport;
  const frame = currentFrame();
  const first = frame?.bars[0];
  if (!frame || !first) return null;
  const g = frame.geometry;
  return captureLogicalRange(logicalCentre(first, state.interval), g.x(0), g.left, g.pw, g.step);
}

function firstMinute(): number {
  const first = state.observations[0]?.at ?? minuteAt(state.candles[0]?.date ?? localDate());
  const starter = state.journal?.settings.starter;
  if (!isMinuteChart() || !starter || starter.remaining <= 0) return first;
  return Math.min(first, starter.at) - starter.remaining * STARTER_CANDLE_MINUTES;
}

/** Sets the view, kept within its limits; the window fields move with it. */
export function setLogicalViewport(range: LogicalRange): void {
  chartView.setLogical(range, firstMinute());
}

function leaveFocus(): void {
  clearFocus();
  tools.viewMoved();
}

export function zoom(factor: number, anchor = 0.5): void {
  const view = currentLogicalViewport();
  if (!view) return;
  leaveFocus();
  chartView.zoom(view, factor, anchor, firstMinute());
  drawChart();
}

export function pan(direction: -1 | 1): void {
  const view = currentLogicalViewport();
  if (!view) return;
  leaveFocus();
  chartView.pan(view, direction, firstMinute());
  drawChart();
}

/** The range on screen: the current geometry's, else the fitted range of an empty chart. */
function rangeOnScreen(): PriceRange {
  const frame = currentFrame();
  return frame ? { low: frame.geometry.low, high: frame.geometry.high } : candlePriceRange([]);
}

/** The user's manual range, frozen from the screen when there is none yet. */
export function disableAutoRange(): PriceRange {
  return chartView.userRangeFrom(rangeOnScreen());
}

function goToday(): void {
  tools.viewMoved();
  const today = localDate();
  state.selected = today;
  chartView.today(
    today,
    Math.min(chartHorizon(nowMinuteAt(new Date()), state.observations), minuteAt(shiftDate(today, 1))),
  );
  render();
}

function toggleAutoRange(): void {
  chartView.toggleAutoRange(rangeOnScreen());
  drawChart();
}

// --- Frames --------------------------------------------------------------------------------------

function schedule(): void {
  if (interaction.frame) return;
  interaction.frame = requestAnimationFrame(() => {
    interaction.frame = 0;
    applyFrame();
  });
}

function flushFrame(): void {
  if (interaction.frame) cancelAnimationFrame(interaction.frame);
  interaction.frame = 0;
  applyFrame();
}

function applyFrame(): void {
  if (!currentFrame()) return;
  if (interaction.priceDrag) return applyPriceDrag(interaction.priceDrag);
  if (interaction.chartDrag) return applyChartDrag(interaction.chartDrag);
  applyWheel();
}

function applyChartDrag(drag: ChartDrag): void {
  const g = currentFrame()!.geometry;
  const dx = drag.lastX - drag.startX;
  const dy = drag.lastY - drag.startY;
  if (!drag.moved) return;
  if (drag.mode === "time-scale") {
    setLogicalViewport(zoomView(drag.view, Math.exp((-dx / g.pw) * DRAG_RATE), 1, state.interval));
  } else {
    if (drag.range === null && Math.abs(dx) < 0.001) return;
    setLogicalViewport(panLogicalRange(drag.view, dx, g.pw));
    if (drag.range) chartView.setManualRange(shiftPriceRange(drag.range, dy, g.ph));
  }
  tools.viewMoved();
  drawChart();
}

function applyPriceDrag(drag: PriceDrag): void {
  const g = currentFrame()!.geometry;
  const d = drag.lastY - drag.startY;
  // A still press keeps the picture, so that a double click lands on the same element twice.
  if (d === 0) return;
  chartView.setManualRange(
    drag.mode === "scale"
      ? scalePriceRange(drag.range, Math.exp((d / g.ph) * DRAG_RATE))
      : shiftPriceRange(drag.range, d, g.ph),
  );
  drawChart();
}

function applyWheel(): void {
  const time = interaction.wheelTime;
  const price = interaction.wheelPrice;
  if (price.delta !== 0) {
    chartView.setManualRange(
      scalePriceRange(disableAutoRange(), wheelPriceFactor(price.delta), price.anchor),
    );
    price.delta = 0;
    drawChart();
  }
  if (time.delta === 0) return;
  const delta = time.delta;
  time.delta = 0;
  const view = currentLogicalViewport();
  const g = currentFrame()!.geometry;
  if (!view) return;
  leaveFocus();
  setLogicalViewport(
    time.pan
      ? panLogicalRange(view, -delta, g.pw)
      : zoomView(view, wheelZoomFactor(delta), time.anchor, state.interval),
  );
  drawChart();
}

// --- Pointer -------------------------------------------------------------------------------------

/** Presses, moves and wheels over the card and the panels that lie on the plot are theirs. */
function onPanel(event: Event): boolean {
  return (
    event.target instanceof Element &&
    event.target.closest("#hover-card, #chart-empty, #short-history") !== null
  );
}

function toggleReadyClasses(chart: HTMLElement, event: PointerEvent, x: number, y: number): void {
  const g = currentFrame()!.geometry;
  const zone = chartZone(g, x, y);
  chart.classList.toggle("price-axis-ready", zone === "price-scale" && !tools.active());
  chart.classList.toggle("price-pan-ready", zone === "plot" && event.shiftKey);
}

function onPointerMove(chart: HTMLElement, event: PointerEvent): void {
  const frame = currentFrame();
  if (!frame || frame.bars.length === 0) return;
  const point = chartPoint(event);
  if (!point) return;
  if (event.pointerType === "touch" && interaction.touches.has(event.pointerId)) {
    interaction.touches.set(event.pointerId, point);
    if (interaction.pinch) return pinchMove();
  }
  toggleReadyClasses(chart, event, point.x, point.y);
  if (onPanel(event)) return keepCard();
  const price = interaction.priceDrag;
  if (price && price.pointerId === event.pointerId) {
    price.lastY = point.y;
    return schedule();
  }
  const drag = interaction.chartDrag;
  if (drag && drag.pointerId === event.pointerId) {
    drag.lastX = point.x;
    drag.lastY = point.y;
    const scale = chart.clientWidth / frame.geometry.width;
    if (
      Math.abs(drag.lastX - drag.startX) * scale > DRAG_THRESHOLD ||
      Math.abs(drag.lastY - drag.startY) * scale > DRAG_THRESHOLD
    ) {
      drag.moved = true;
    }
    return schedule();
  }
  if (!tools.active()) hoverAt(event);
}

/** Keeps the gesture's pointer; a pointer that is no longer active (lifted already) is left alone. */
function capture(chart: HTMLElement, pointerId: number): void {
  try {
    chart.setPointerCapture(pointerId);
  } catch {
    // The gesture goes on with the events that still reach the chart.
  }
}

function startPinch(): void {
  const g = currentFrame()!.geometry;
  const view = currentLogicalViewport();
  const [a, b] = [...interaction.touches.values()];
  if (!view || !a || !b) return;
  interaction.chartDrag = null;
  const centreX = (a.x + b.x) / 2;
  interaction.pinch = {
    view,
    distance: Math.max(1, Math.hypot(a.x - b.x, a.y - b.y)),
    centreX,
    anchor: clampRatio((centreX - g.left) / g.pw),
  };
  leaveFocus();
}

function pinchMove(): void {
  const pinch = interaction.pinch!;
  const g = currentFrame()!.geometry;
  const [a, b] = [...interaction.touches.values()];
  if (!a || !b) return;
  const distance = Math.max(1, Math.hypot(a.x - b.x, a.y - b.y));
  const zoomed = zoomView(pinch.view, pinch.distance / distance, pinch.anchor, state.interval);
  const centreX = (a.x + b.x) / 2;
  setLogicalViewport(panLogicalRange(zoomed, centreX - pinch.centreX, g.pw));
  if (!interaction.frame)
    interaction.frame = requestAnimationFrame(() => {
      interaction.frame = 0;
      drawChart();
    });
}

function startChartDrag(event: PointerEvent, x: number, y: number, mode: ChartDrag["mode"]): void {
  const view = currentLogicalViewport();
  if (!view) return;
  interaction.chartDrag = {
    pointerId: event.pointerId,
    startX: x,
    startY: y,
    lastX: x,
    lastY: y,
    view,
    // Only the user's range moves with the drag; one the program froze is let go by the pan.
    range: chartView.userRange ? disableAutoRange() : null,
    moved: false,
    pressCandle: candleAtPointer(event),
    mode,
  };
}

function startPriceDrag(event: PointerEvent, y: number, mode: PriceDrag["mode"]): void {
  const range = disableAutoRange();
  interaction.priceDrag = { pointerId: event.pointerId, startY: y, lastY: y, range, mode };
  const chart = chartElement();
  chart?.classList.add("price-axis-dragging");
  if (mode === "pan") chart?.classList.add("price-pan-dragging");
}

function onPointerDown(chart: HTMLElement, event: PointerEvent): void {
  const frame = currentFrame();
  if (!frame || frame.bars.length === 0 || onPanel(event)) return;
  const g = frame.geometry;
  const point = chartPoint(event);
  if (!point) return;
  const zone = chartZone(g, point.x, point.y);
  if (event.button === 2) {
    if (tools.active() || state.measuring) return;
    const hit = candleAtPointer(event);
    if (hit !== null) togglePin(hit);
    return;
  }
  if (event.button !== 0 && event.button !== 1) return;
  // No text selection or native drag of the picture may cancel the gesture; focus stays usable.
  event.preventDefault();
  chart.focus({ preventScroll: true });
  if (event.pointerType === "touch") {
    interaction.touches.set(event.pointerId, point);
    if (interaction.touches.size === 2 && zone === "plot") {
      capture(chart, event.pointerId);
      return startPinch();
    }
  }
  const shiftPan = event.button === 1 || (event.button === 0 && event.shiftKey);
  if (shiftPan && zone === "plot") {
    capture(chart, event.pointerId);
    if (state.autoRange) return startChartDrag(event, point.x, point.y, "ordinary");
    return startPriceDrag(event, point.y, "pan");
  }
  if (event.button !== 0) return;
  if (zone === "price-scale") {
    capture(chart, event.pointerId);
    return startPriceDrag(event, point.y, "scale");
  }
  if (zone === "time-axis") {
    capture(chart, event.pointerId);
    return startChartDrag(event, point.x, point.y, "time-scale");
  }
  if (tools.active()) return tools.press(event, point.x, point.y);
  if (zone === "plot") {
    capture(chart, event.pointerId);
    startChartDrag(event, point.x, point.y, "ordinary");
  }
}

function endGestures(chart: HTMLElement): void {
  interaction.chartDrag = null;
  interaction.priceDrag = null;
  interaction.pinch = null;
  chart.classList.remove("price-axis-dragging", "price-pan-dragging");
}

function onPointerUp(chart: HTMLElement, event: PointerEvent): void {
  interaction.touches.delete(event.pointerId);
  if (interaction.pinch) {
    if (interaction.touches.size < 2) endGestures(chart);
    return;
  }
  const price = interaction.priceDrag;
  if (price && price.pointerId === event.pointerId) {
    flushFrame();
    return endGestures(chart);
  }
  const drag = interaction.chartDrag;
  if (!drag || drag.pointerId !== event.pointerId) return;
  flushFrame();
  endGestures(chart);
  if (drag.moved || drag.mode !== "ordinary") return;
  const hit = candleAtPointer(event);
  if (hit !== null && hit === drag.pressCandle) selectDay(hit);
  else clearFocus();
}

function onPointerCancel(chart: HTMLElement, event: PointerEvent): void {
  interaction.touches.delete(event.pointerId);
  if (interaction.frame) cancelAnimationFrame(interaction.frame);
  interaction.frame = 0;
  endGestures(chart);
  clearFocus();
}

function onDoubleClick(event: MouseEvent): void {
  const g = currentFrame()?.geometry;
  const point = chartPoint(event);
  if (!g || !point) return;
  const zone = chartZone(g, point.x, point.y);
  if (zone === "price-scale") {
    chartView.autoRangeOn();
    drawChart();
  } else if (zone === "time-axis") {
    resetLayout();
    tools.viewMoved();
    drawChart();
  }
}

function onWheel(event: WheelEvent): void {
  const frame = currentFrame();
  const point = chartPoint(event);
  if (!frame || !point || frame.bars.length === 0 || onPanel(event)) return;
  const g = frame.geometry;
  event.preventDefault();
  const zone = chartZone(g, point.x, point.y);
  const overPlotHeight = point.y >= g.top && point.y <= g.top + g.ph;
  const height = chartElement()?.clientHeight ?? g.height;
  if (overPlotHeight && (zone === "price-scale" || event.ctrlKey)) {
    const price = interaction.wheelPrice;
    price.delta = accumulateWheel(
      price.delta,
      wheelPixels(event.deltaY, event.deltaMode, height),
      PRICE_WHEEL_LIMIT,
    );
    price.anchor = clampRatio((point.y - g.top) / g.ph);
    return schedule();
  }
  const horizontal = Math.abs(event.deltaX) > Math.abs(event.deltaY);
  const raw = horizontal ? event.deltaX : event.deltaY;
  const time = interaction.wheelTime;
  time.delta = accumulateWheel(time.delta, wheelPixels(raw, event.deltaMode, height), TIME_WHEEL_LIMIT);
  time.pan = event.shiftKey || horizontal;
  time.anchor = clampRatio((point.x - g.left) / g.pw);
  schedule();
}

// --- Keys ----------------------------------------------------------------------------------------

function onChartKey(event: KeyboardEvent): void {
  const bars = currentFrame()?.bars ?? [];
  if (event.target !== event.currentTarget || bars.length === 0) return;
  const { hover, pinned } = hoverState();
  const last = bars.length - 1;
  const from = hover ?? last;
  const key = event.key.toLowerCase();
  if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
    event.preventDefault();
    const travel = event.key === "ArrowLeft" ? -1 : 1;
    const next = hover === null ? last : from + travel;
    return selectHover(next, pinned, travel);
  }
  if (event.key === "Enter") {
    event.preventDefault();
    return selectDay(from);
  }
  if (key === "p" || key === "з") {
    event.preventDefault();
    return togglePin(from);
  }
  if (event.key === "+" || event.key === "=") return zoom(KEY_ZOOM_IN);
  if (event.key === "-") return zoom(KEY_ZOOM_OUT);
}

// --- Binding -------------------------------------------------------------------------------------

function onButton(id: string, handler: () => void): void {
  document.getElementById(id)?.addEventListener("click", handler);
}

function bindChartInteraction(): void {
  const chart = chartElement();
  if (!chart) return;
  interaction.touches.clear();
  endGestures(chart);
  onButton("previous", () => pan(-1));
  onButton("next", () => pan(1));
  onButton("zoom-in", () => zoom(BUTTON_ZOOM_IN));
  onButton("zoom-out", () => zoom(BUTTON_ZOOM_OUT));
  onButton("today", goToday);
  onButton("auto-range", toggleAutoRange);
  chart.addEventListener("pointermove", (event) => onPointerMove(chart, event));
  chart.addEventListener("pointerdown", (event) => onPointerDown(chart, event));
  chart.addEventListener("pointerup", (event) => onPointerUp(chart, event));
  chart.addEventListener("pointercancel", (event) => onPointerCancel(chart, event));
  chart.addEventListener("pointerleave", () => {
    chart.classList.remove("price-axis-ready", "price-pan-ready");
    if (!interaction.chartDrag) pointerLeft();
  });
  chart.addEventListener("contextmenu", (event) => {
    if (!onPanel(event)) event.preventDefault();
  });
  chart.addEventListener("dblclick", onDoubleClick);
  chart.addEventListener("wheel", onWheel, { passive: false });
  chart.addEventListener("keydown", onChartKey);
  bindVolumeResizer(chart);
}

export interface ChartGestures {
  bind(): void;
  /** A drag in progress keeps the live tick waiting. */
  holds(): boolean;
}

/** The chart's gestures; a plain press goes to the tools while one of them is active. */
export function createChartGestures(toolPress: ToolPress): ChartGestures {
  tools = toolPress;
  return {
    bind: bindChartInteraction,
    holds: () => interaction.chartDrag !== null || interaction.priceDrag !== null,
  };
}
