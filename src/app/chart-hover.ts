// Hovering, pinning and moving the chart: the card, the focus layer, and every way of moving the
// view (buttons, keys, dragging the plot, the price scale and the time axis, the wheel, touch
// pinch, the volume resizer). Every step works in logical coordinates and ends in drawChart.
import {
  accumulateWheel,
  cardBox,
  cardSide,
  chartZone,
  clampRatio,
  wheelPixels,
  wheelPriceFactor,
  wheelZoomFactor,
  zoomView,
  PRICE_WHEEL_LIMIT,
  TIME_WHEEL_LIMIT,
  type CardSide,
} from "../chart-interaction.js";
import { momentRun } from "../chart-context.js";
import { captureLogicalRange, panLogicalRange, type LogicalRange } from "../chart-navigation.js";
import {
  candlePriceRange,
  hitCandle,
  logicalCentre,
  scalePriceRange,
  shiftPriceRange,
  type ChartStyleId,
  type PriceRange,
} from "../chart-view.js";
import { DAY_FRAME } from "../calendar-bars.js";
import { chartHorizon, nowMinuteAt } from "../chart-window.js";
import { localDate, shiftDate } from "../domain.js";
import { localizeUI } from "../i18n.js";
import { STARTER_CANDLE_MINUTES } from "../starter.js";
import type { Bar } from "../intraday.js";
import { minuteAt } from "../timeline.js";
import {
  getVolumePanelHeight,
  resetVolumePanelHeight,
  saveVolumePanelHeight,
  setVolumePanelHeight,
  volumePanelBounds,
} from "../volume-layout.js";
import { candleMarkup, timeLabel, type FrameInput } from "./chart-draw.js";
import type { Frame } from "./chart-frame.js";
import { currentFrame, drawChart, onChartBound, onFrameDrawn, onLiveHold } from "./chart-panel.js";
import { clearFocus, onClearFocus } from "./focus.js";
import { cardMarkup } from "./hover-card.js";
import { esc, shortDate } from "./format.js";
import { render } from "./render.js";
import { actions } from "./screens.js";
import { chartView, state } from "./state.js";
import { resetLayout } from "./viewport.js";

const HOVER_TOLERANCE = 12;
const DRAG_THRESHOLD = 6;
const MISS_DELAY_MS = 700;
const LEAVE_DELAY_MS = 450;
const CARD_LEAVE_DELAY_MS = 230;
const DRAG_RATE = 2.5;
const BUTTON_ZOOM_IN = 0.65;
const BUTTON_ZOOM_OUT = 1.5;
const KEY_ZOOM_IN = 0.7;
const KEY_ZOOM_OUT = 1.4;
const RESIZER_STEP = 12;
const RESIZER_BIG_STEP = 32;

/** A press the chart tools take instead of navigation (a plain left press with a tool active). */
export interface ToolPress {
  active(): boolean;
  press(event: PointerEvent, x: number, y: number): void;
  /** Called whenever the view moves: pan, zoom, drag or reset. */
  viewMoved(): void;
}

let tools: ToolPress = { active: () => false, press: () => undefined, viewMoved: () => undefined };

export function registerToolPress(handler: ToolPress): void {
  tools = handler;
}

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
  hover: null as number | null,
  pinned: false,
  side: null as CardSide | null,
  lastPointerX: null as number | null,
  /** Where the pointer that chose the card stands, in chart pixels; none for keys. */
  cardPointerX: null as number | null,
  timer: undefined as ReturnType<typeof setTimeout> | undefined,
  chartDrag: null as ChartDrag | null,
  priceDrag: null as PriceDrag | null,
  pinch: null as Pinch | null,
  touches: new Map<number, { x: number; y: number }>(),
  frame: 0,
  wheelTime: { delta: 0, pan: false, anchor: 0.5 },
  wheelPrice: { delta: 0, anchor: 0.5 },
};

/** The focused bar and whether its card is pinned, for the tools and the tests. */
export function hoverState(): { hover: number | null; pinned: boolean } {
  return { hover: interaction.hover, pinned: interaction.pinned };
}

function shownBars(): readonly Bar[] {
  return currentFrame()?.bars ?? [];
}

function shownVisual(): readonly Bar[] {
  return currentFrame()?.visual ?? [];
}

function chartElement(): HTMLElement | null {
  return document.getElementById("chart");
}

// --- Chart units ---------------------------------------------------------------------------------

/** Screen pixels per unit of the drawn picture, which fits the chart keeping its proportions. */
function pictureScale(chart: HTMLElement, geometry: { width: number; height: number }): number {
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
function pointerInChart(event: { clientX: number }): number | undefined {
  const chart = chartElement();
  return chart ? event.clientX - chart.getBoundingClientRect().left - chart.clientLeft : undefined;
}

/** The bar under the pointer, or none. */
export function candleAtPointer(event: { clientX: number; clientY: number }): number | null {
  const point = chartPoint(event);
  if (!point) return null;
  return hitCandle(
    shownVisual(),
    currentFrame()?.geometry,
    state.chartStyle,
    point.x,
    point.y,
    HOVER_TOLERANCE,
    state.groupMoments,
  );
}

// --- Hover, pin and card -------------------------------------------------------------------------

function stopTimer(): void {
  clearTimeout(interaction.timer);
  interaction.timer = undefined;
}

function dropLater(delay: number): void {
  stopTimer();
  interaction.timer = setTimeout(() => {
    interaction.timer = undefined;
    if (!interaction.pinned) clearFocus();
  }, delay);
}

function dropHover(): void {
  stopTimer();
  interaction.hover = null;
  interaction.pinned = false;
  document.body.classList.remove("focus-mode");
  document.getElementById("hover-card")?.remove();
  const layer = document.getElementById("focus-candle");
  if (layer) layer.innerHTML = "";
}

function runOf(index: number): [number, number] {
  return state.groupMoments ? momentRun(shownBars(), index) : [index, index];
}

function statusText(index: number): string {
  const bar = shownBars()[index]!;
  const when = bar.from !== undefined ? (bar.time ?? "") : shortDate(bar.date);
  const count = bar.events.filter((event) => !event.deletedAt).length;
  const decorative = bar.recorded ? "" : localizeUI(" · рисунок не меняет итог; объём декоративный");
  return `${when} · ${count} ${localizeUI("событий")}${decorative}`;
}

function frameInput(): FrameInput | null {
  const geometry = currentFrame()?.geometry;
  const journal = state.journal;
  if (!geometry || !journal) return null;
  return {
    geometry,
    bars: shownBars(),
    visual: shownVisual(),
    averages: new Map(),
    style: state.chartStyle as ChartStyleId,
    interval: state.interval,
    dense: false,
    showVolume: journal.settings.showVolume !== false,
    base: null,
    baselineLevel: journal.settings.baselineLevel ?? 50,
    axisText: String,
  };
}

const r = (n: number): string => String(Math.round(n * 100) / 100);

function drawFocusLayer(index: number): void {
  const layer = document.getElementById("focus-candle");
  const input = frameInput();
  if (!layer || !input) return;
  const g = input.geometry;
  const [first, last] = runOf(index);
  const x = g.x(index);
  const close = g.y(shownVisual()[index]!.close);
  const bandLeft = Math.max(g.left, g.x(first) - g.step / 2);
  const bandWidth = g.step * (last - first + 1);
  let marks = "";
  for (let i = first; i <= last; i++) marks += candleMarkup(input, i, true);
  const tagX = Math.min(Math.max(g.left, x - 39), g.width - g.right - 78);
  const label = timeLabel(shownBars()[index]!, shownBars()[0]!, shownBars().at(-1)!, state.interval);
  layer.innerHTML =
    `<rect class="focus-band" x="${r(bandLeft)}" y="${g.top}" width="${r(bandWidth)}" height="${r(g.height - 38 - g.top)}" rx="8" fill="var(--accent)" fill-opacity="0.035" stroke="var(--accent)" stroke-opacity="0.14" stroke-width="0.75"/>` +
    `<line class="crosshair" x1="${r(x)}" x2="${r(x)}" y1="${g.top}" y2="${r(g.height - 35)}"/>` +
    `<line class="crosshair" x1="${g.left}" x2="${r(g.width - g.right)}" y1="${r(close)}" y2="${r(close)}"/>` +
    `<g clip-path="url(#price-plot)">${marks}</g>` +
    `<g class="time-tag"><rect x="${r(tagX)}" y="${r(g.height - 29)}" width="78" height="24" rx="3"/><text x="${r(tagX + 39)}" y="${r(g.height - 13)}" text-anchor="middle">${esc(label)}</text></g>`;
}

function cardElement(chart: HTMLElement): HTMLElement {
  let card = document.getElementById("hover-card");
  if (card) return card;
  card = document.createElement("div");
  card.id = "hover-card";
  card.className = "hover-card";
  card.setAttribute("role", "region");
  card.setAttribute("aria-live", "polite");
  card.setAttribute("aria-label", localizeUI("Описание выбранного дня"));
  card.addEventListener("pointerenter", stopTimer);
  card.addEventListener("pointerleave", () => {
    if (!interaction.pinned) dropLater(CARD_LEAVE_DELAY_MS);
  });
  chart.append(card);
  return card;
}

function showCard(index: number, keepScroll: boolean): void {
  const chart = chartElement();
  const g = currentFrame()?.geometry;
  if (!chart || !g) return;
  const card = cardElement(chart);
  const scroll = card.querySelector(".hover-scroll")?.scrollTop ?? 0;
  const bar = shownBars()[index]!;
  card.classList.toggle("moment-card", state.groupMoments && bar.from !== undefined && !bar.recorded);
  card.classList.toggle("reading-card", interaction.pinned);
  card.innerHTML = cardMarkup({
    bars: shownBars(),
    run: runOf(index),
    index,
    pinned: interaction.pinned,
    grouping: state.groupMoments,
    heikin: state.chartStyle === "heikin",
    observations: state.observations,
  });
  const scale = pictureScale(chart, g);
  const room = window.innerHeight - chart.getBoundingClientRect().top;
  const box = cardBox(
    interaction.side ?? "right",
    g.x(index) * scale,
    chart.clientWidth,
    interaction.pinned,
    room,
    interaction.cardPointerX ?? undefined,
  );
  card.style.width = `${box.width}px`;
  card.style.left = `${box.left}px`;
  card.style.top = "22px";
  card.style.maxHeight = `${box.maxHeight}px`;
  if (keepScroll) {
    const area = card.querySelector(".hover-scroll");
    if (area) area.scrollTop = scroll;
  }
  card
    .querySelector("#pin-hover")
    ?.addEventListener("click", () => selectHover(index, !interaction.pinned, 0));
  card.querySelector("#open-hover-day")?.addEventListener("click", () => openDay(index));
}

function dayOf(index: number): string {
  const bar = shownBars()[index]!;
  return bar.endDate ?? bar.date;
}

function openDay(index: number): void {
  const day = dayOf(index);
  state.selected = day;
  clearFocus();
  actions.refreshDayPanel?.();
  actions.openDayDetails?.(day);
}

/** Focuses a bar and shows its card; travel tells from which side the pointer or key came. */
export function selectHover(index: number, pin: boolean, travel: number, pointerX?: number): void {
  const g = currentFrame()?.geometry;
  const chart = chartElement();
  if (!g || !chart || shownBars().length === 0) return;
  const clamped = Math.min(shownBars().length - 1, Math.max(0, Math.round(index)));
  const same = clamped === interaction.hover;
  stopTimer();
  interaction.hover = clamped;
  interaction.pinned = pin;
  // A pin or a day choice on the same bar keeps the card where the pointer left it.
  if (!same || pointerX !== undefined) interaction.cardPointerX = pointerX ?? null;
  interaction.side = cardSide(travel, interaction.side, g.x(clamped), g.left + g.pw / 2);
  const status = document.getElementById("selection-status");
  if (status) status.textContent = statusText(clamped);
  document.body.classList.toggle("focus-mode", pin);
  drawFocusLayer(clamped);
  showCard(clamped, same);
}

function selectDay(index: number): void {
  selectHover(index, interaction.pinned, 0);
  state.selected = dayOf(index);
  actions.refreshDayPanel?.();
}

function togglePin(index: number): void {
  const unpin = interaction.pinned && interaction.hover === index;
  selectHover(index, !unpin, 0);
}

// --- The view ------------------------------------------------------------------------------------

function isMinuteChart(): boolean {
  return state.interval < DAY_FRAME;
}

/** The current view in logical coordinates. */
export function currentLogicalViewport(): LogicalRange | null {
  if (state.horizontalViewport) return state.horizontalViewport;
  const g = currentFrame()?.geometry;
  const first = shownBars()[0];
  if (!g || !first) return null;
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

/** The range on screen: the current geometry's, else the fitted range of the display bars. */
function rangeOnScreen(): PriceRange {
  const g = currentFrame()?.geometry;
  return g ? { low: g.low, high: g.high } : candlePriceRange(shownVisual());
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
  if (!currentFrame()?.geometry) return;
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

function hoverMove(event: PointerEvent): void {
  if (tools.active() || state.measuring || interaction.pinned) return;
  const hit = candleAtPointer(event);
  const travel = interaction.lastPointerX === null ? 0 : event.clientX - interaction.lastPointerX;
  interaction.lastPointerX = event.clientX;
  if (hit !== null) {
    stopTimer();
    if (hit !== interaction.hover) selectHover(hit, false, travel, pointerInChart(event));
  } else if (interaction.hover !== null && interaction.timer === undefined) {
    dropLater(MISS_DELAY_MS);
  }
}

function onPointerMove(chart: HTMLElement, event: PointerEvent): void {
  if (!currentFrame()?.geometry || shownBars().length === 0) return;
  const point = chartPoint(event);
  if (!point) return;
  if (event.pointerType === "touch" && interaction.touches.has(event.pointerId)) {
    interaction.touches.set(event.pointerId, point);
    if (interaction.pinch) return pinchMove();
  }
  toggleReadyClasses(chart, event, point.x, point.y);
  if (onPanel(event)) return stopTimer();
  const price = interaction.priceDrag;
  if (price && price.pointerId === event.pointerId) {
    price.lastY = point.y;
    return schedule();
  }
  const drag = interaction.chartDrag;
  if (drag && drag.pointerId === event.pointerId) {
    drag.lastX = point.x;
    drag.lastY = point.y;
    const scale = chart.clientWidth / currentFrame()!.geometry.width;
    if (
      Math.abs(drag.lastX - drag.startX) * scale > DRAG_THRESHOLD ||
      Math.abs(drag.lastY - drag.startY) * scale > DRAG_THRESHOLD
    ) {
      drag.moved = true;
    }
    return schedule();
  }
  hoverMove(event);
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
  const g = currentFrame()?.geometry;
  if (!g || shownBars().length === 0 || onPanel(event)) return;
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
  const g = currentFrame()?.geometry;
  const point = chartPoint(event);
  if (!g || !point || shownBars().length === 0 || onPanel(event)) return;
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
  if (event.target !== event.currentTarget || shownBars().length === 0 || !currentFrame()?.geometry) return;
  const last = shownBars().length - 1;
  const from = interaction.hover ?? last;
  const key = event.key.toLowerCase();
  if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
    event.preventDefault();
    const travel = event.key === "ArrowLeft" ? -1 : 1;
    const next = interaction.hover === null ? last : from + travel;
    return selectHover(next, interaction.pinned, travel);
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

// --- Volume resizer ------------------------------------------------------------------------------

function bindVolumeResizer(chart: HTMLElement): void {
  const resizer = document.getElementById("volume-resizer");
  if (!resizer) return;
  const chartHeight = () => currentFrame()?.geometry.height ?? chart.clientHeight;
  const apply = (height: number) => {
    setVolumePanelHeight(height, chartHeight());
    drawChart();
  };
  let pending: number | null = null;
  let frame = 0;
  let finish: (() => void) | null = null;
  resizer.addEventListener("pointerdown", (down) => {
    if (down.button !== 0) return;
    down.preventDefault();
    down.stopPropagation();
    resizer.setPointerCapture(down.pointerId);
    document.body.classList.add("volume-resizing");
    const scale = (currentFrame()?.geometry.height ?? chart.clientHeight) / Math.max(1, chart.clientHeight);
    const startY = down.clientY;
    const startHeight = getVolumePanelHeight(chartHeight());
    const move = (event: PointerEvent) => {
      event.stopPropagation();
      pending = startHeight + (startY - event.clientY) * scale;
      frame ||= requestAnimationFrame(() => {
        frame = 0;
        if (pending !== null) apply(pending);
      });
    };
    finish = () => {
      cancelAnimationFrame(frame);
      frame = 0;
      if (pending !== null) apply(pending);
      pending = null;
      saveVolumePanelHeight();
      document.body.classList.remove("volume-resizing");
      resizer.removeEventListener("pointermove", move);
      finish = null;
    };
    resizer.addEventListener("pointermove", move);
  });
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) {
    resizer.addEventListener(type, (event) => {
      event.stopPropagation();
      finish?.();
    });
  }
  resizer.addEventListener("dblclick", (event) => {
    event.stopPropagation();
    resetVolumePanelHeight();
    drawChart();
  });
  resizer.addEventListener("keydown", (event) => {
    const current = getVolumePanelHeight(chartHeight());
    const step = event.shiftKey ? RESIZER_BIG_STEP : RESIZER_STEP;
    const next: Record<string, () => number | null> = {
      Home: () => resetVolumePanelHeight(),
      End: () => volumePanelBounds(chartHeight()).max,
      ArrowUp: () => current + step,
      ArrowDown: () => current - step,
    };
    const height = next[event.key]?.();
    if (height === undefined || height === null) return;
    event.preventDefault();
    event.stopPropagation();
    apply(height);
    saveVolumePanelHeight();
  });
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
    if (interaction.hover !== null && !interaction.pinned && !interaction.chartDrag)
      dropLater(LEAVE_DELAY_MS);
  });
  chart.addEventListener("contextmenu", (event) => {
    if (!onPanel(event)) event.preventDefault();
  });
  chart.addEventListener("dblclick", onDoubleClick);
  chart.addEventListener("wheel", onWheel, { passive: false });
  chart.addEventListener("keydown", onChartKey);
  bindVolumeResizer(chart);
}

/** After every frame: the focused bar and its card come back on the new picture. */
function restoreFocus(frame: Frame): void {
  const hover = interaction.hover;
  if (hover === null) return;
  if (hover >= frame.bars.length) return clearFocus();
  selectHover(hover, interaction.pinned, 0);
}

onClearFocus(dropHover);
onFrameDrawn(restoreFocus);
onChartBound(bindChartInteraction);
onLiveHold(() => interaction.pinned || interaction.chartDrag !== null || interaction.priceDrag !== null);
