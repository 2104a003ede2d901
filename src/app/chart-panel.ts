// The chart panel: its layout, the interval and analysis controls, drawing one frame of the
// current journal, the empty states, the live tick and the entry points that focus a day.
import { candlePriceRange, frameGeometry, type ChartStyleId, type PriceRange } from "../chart-view.js";
import { TIMEFRAMES, DAY_FRAME } from "../calendar-bars.js";
import {
  AVERAGE_PERIODS,
  DENSE_BARS,
  chartHorizon,
  fitTimeLabels,
  liveStep,
  nowMinuteAt,
  parseAverageLength,
  parseAveragePeriods,
  prepareChartView,
  toggleAveragePeriod,
  warmupPrefix,
  windowBars,
  type WindowContext,
} from "../chart-window.js";
import { localDate, percentage, round, shiftDate } from "../domain.js";
import { animateEventChart, eventBarIndex } from "../event-animation.js";
import { localizeUI } from "../i18n.js";
import type { Bar } from "../intraday.js";
import { clockLabel, minuteOf } from "../intraday.js";
import { dateAt, minuteAt } from "../timeline.js";
import { volumePanelBounds } from "../volume-layout.js";
import { canvasColours, drawDenseCanvas } from "./chart-canvas.js";
import type { Frame } from "./chart-frame.js";
import { frameMarkup, isCandleStyle } from "./chart-draw.js";
import { commit } from "./commit.js";
import { clearFocus } from "./focus.js";
import { direction, esc, fmt, fullDate, pct, shortDate, signed } from "./format.js";
import { icon } from "./icons.js";
import { marketSummaryMarkup } from "./market-summary.js";
import { openDialog } from "./modal.js";
import { render } from "./render.js";
import { shell, type ShellPart } from "./screens.js";
import { chartView, state } from "./state.js";
import { readStored, readStoredJson, writeStored } from "./storage.js";
import { toast } from "./toast.js";
import { resetContext, resetViewport } from "./viewport.js";

export const MOMENT_SELECTION_KEY = "tarvo-moment-selection";
export const AVERAGE_PERIODS_KEY = "tarvo-average-periods";
export const AVERAGE_LENGTH_KEY = "tarvo-average-length";
const LIVE_TICK_MS = 1000;
const SHORT_HISTORY_BARS = 7;
const SHORT_HISTORY_ROOM = 380;
const DETAIL_INTERVAL = 15;
const MIN_FRAME_WIDTH = 400;
const MIN_FRAME_HEIGHT = 260;

export function readChartPreferences(): void {
  state.groupMoments = readStored(MOMENT_SELECTION_KEY) !== "single";
  state.averageLength = parseAverageLength(readStored(AVERAGE_LENGTH_KEY));
  state.averagePeriods = parseAveragePeriods(readStoredJson(AVERAGE_PERIODS_KEY), state.averageLength);
}

function isMinuteChart(): boolean {
  return state.interval < DAY_FRAME;
}

function pressed(on: boolean): string {
  return `aria-pressed="${on}"`;
}

function groupMomentsCaption(): string {
  return localizeUI("Промежутки ·") + " " + (state.groupMoments ? localizeUI("все") : "1");
}

function chartPanelMarkup(): string {
  const label = localizeUI(
    "График жизни. Стрелки выбирают свечу, Enter выбирает день, P закрепляет, Escape снимает выделение. Перетаскивание сдвигает график по времени и цене; Shift+перетаскивание двигает шкалу даже при активном инструменте; Ctrl+колесо над графиком меняет вертикальный масштаб.",
  );
  return localizeUI`<section class="chart-panel">
<div class="chart-toolbar ambient"><span class="chart-label"><span class="chart-hash">#</span> Траектория</span><span class="chart-subtitle">каждая свеча — часть пути</span>
<button type="button" id="group-moments" class="ghost-button" ${pressed(state.groupMoments)}>${groupMomentsCaption()}</button>
<span class="chart-tip">Колесо — масштаб · Shift+перетаскивание — по вертикали</span></div>
<div class="chart-summary"><span id="range-label"></span><span id="range-change"></span></div>
<div class="plot-body"><div class="chart-rail"></div>
<div id="chart" tabindex="0" role="application" aria-label="${esc(label)}">
<canvas id="chart-canvas" hidden></canvas>
<svg id="chart-svg" xmlns="http://www.w3.org/2000/svg" preserveAspectRatio="xMinYMin meet"></svg>
<div id="volume-resizer" role="separator" aria-orientation="horizontal" tabindex="0" aria-label="Изменить высоту области объёма" title="Перетащи, чтобы изменить высоту объёма" hidden></div>
<div class="chart-watermark" aria-hidden="true"><span class="watermark-mark">Kivo<span class="brand-dot">.</span></span><span class="watermark-caption">личная траектория</span></div>
<div id="chart-empty" hidden></div>
<div id="short-history" hidden></div>
</div></div>
<div class="chart-bottom"><div class="chart-legend"><span class="legend-up">Рост</span><span class="legend-down">Спад</span><span class="legend-gap">Без записей</span></div>
<div class="chart-nav"><button type="button" id="previous" class="icon-button" aria-label="Предыдущий период" title="Предыдущий период">${icon("left", 16)}</button><button type="button" id="today" class="ghost-button">Сегодня</button><button type="button" id="auto-range" class="ghost-button" ${pressed(state.autoRange)}>Авто</button><button type="button" id="next" class="icon-button" aria-label="Следующий период" title="Следующий период">${icon("right", 16)}</button><button type="button" id="zoom-out" class="icon-button" aria-label="Уменьшить масштаб" title="Уменьшить масштаб">${icon("minus", 16)}</button><button type="button" id="zoom-in" class="icon-button" aria-label="Увеличить масштаб" title="Увеличить масштаб">${icon("plus", 16)}</button></div></div>
<div class="chart-hint"><span id="selection-status">Наведись на свечу · объём = сумма изменений по модулю</span><output id="measure-output" aria-live="polite"></output><output id="drawing-status" aria-live="polite"></output></div>
</section>`;
}

function intervalToolbarMarkup(): string {
  const buttons = TIMEFRAMES.map((frame) => {
    const current = frame.minutes === state.interval;
    const title = localizeUI`Одна свеча — ${frame.description}`;
    return `<button type="button" class="interval-button${current ? " active" : ""}" data-interval="${frame.minutes}" title="${esc(title)}" ${pressed(current)}>${esc(frame.label)}</button>`;
  }).join("");
  const settings = state.journal?.settings;
  const checked = settings?.interpolate !== false ? " checked" : "";
  const disabled = isMinuteChart() ? "" : " disabled";
  return localizeUI`<div class="interval-toolbar ambient"><div class="interval-group" role="group" aria-label="Длительность одной свечи"><span class="interval-caption">Интервал</span>${buttons}</div>
<label class="rhythm-switch" title="Мягкие визуальные колебания между реальными записями. Не меняют значения и итоги."><input type="checkbox" id="rhythm-toggle"${checked}${disabled}> Плавный ритм</label></div>`;
}

function analysisMarkup(): string {
  const averages = AVERAGE_PERIODS.map((period) => {
    const on = state.showAverage && state.averagePeriods.includes(period);
    return `<button type="button" class="average-period" data-average="${period}" aria-label="MA ${period}" style="--period-color:var(--ma-${period})" ${pressed(on)}>${period}</button>`;
  }).join("");
  const initialZero = state.journal?.settings.initial === 0;
  const volume = state.journal?.settings.showVolume !== false;

  return localizeUI`<div class="analysis-tools"><div class="average-switch" role="group" aria-label="Средняя линия"><button type="button" id="show-average" ${pressed(state.showAverage)}>MA</button>${averages}</div>
<button type="button" id="show-base" title="Линия начального значения" ${pressed(state.showBase)}>База</button>
<button type="button" id="percent-axis" title="Изменение относительно начального значения" aria-label="% · Изменение относительно начального значения" ${pressed(state.percentAxis)}${initialZero ? " disabled" : ""}>%</button>
<button type="button" id="show-volume" title="Сумма изменений по модулю в каждой свече" ${pressed(volume)}>Объём</button></div>`;
}

function on(id: string, handler: (event: Event) => void): void {
  document.getElementById(id)?.addEventListener("click", handler);
}

function setPressed(selector: string, on: boolean): void {
  document.querySelector(selector)?.setAttribute("aria-pressed", String(on));
}

/** Redraws after an analysis switch; the buttons stay in place, so the keyboard focus stays too. */
function redraw(): void {
  setPressed("#show-average", state.showAverage);
  for (const period of AVERAGE_PERIODS) {
    setPressed(`[data-average="${period}"]`, state.showAverage && state.averagePeriods.includes(period));
  }
  setPressed("#show-base", state.showBase);
  setPressed("#percent-axis", state.percentAxis);
  drawChart();
}

/** Renders the whole view and gives the focus back to the control that asked for it. */
function renderKeepingFocus(selector: string): void {
  render();
  document.querySelector<HTMLElement>(selector)?.focus();
}

function chooseInterval(minutes: number): void {
  resetViewport(minutes);
  renderKeepingFocus(`[data-interval="${minutes}"]`);
}

async function commitSetting(
  key: "interpolate" | "showVolume",
  value: boolean,
  control: string,
): Promise<void> {
  try {
    await commit((journal) => ({ ...journal, settings: { ...journal.settings, [key]: value } }));
  } catch (error) {
    toast(error);
  }
  renderKeepingFocus(control);
}

function pressAverage(period: number): void {
  const choice = toggleAveragePeriod(state.showAverage, state.averagePeriods, period);
  state.averageLength = period;
  state.showAverage = choice.showAverage;
  state.averagePeriods = choice.periods;
  writeStored(AVERAGE_PERIODS_KEY, JSON.stringify(choice.periods));
  writeStored(AVERAGE_LENGTH_KEY, String(period));
  redraw();
}

function bindAnalysis(): void {
  on("show-average", () => {
    state.showAverage = !state.showAverage;
    redraw();
  });
  for (const button of document.querySelectorAll<HTMLElement>(".average-period")) {
    button.addEventListener("click", () => pressAverage(Number(button.dataset.average)));
  }
  on("show-base", () => {
    state.showBase = !state.showBase;
    redraw();
  });
  on("percent-axis", () => {
    state.percentAxis = !state.percentAxis;
    redraw();
  });
  on(
    "show-volume",
    () => void commitSetting("showVolume", state.journal?.settings.showVolume === false, "#show-volume"),
  );
}

/** The interval toolbar after the chart toolbar and the analysis controls in the bottom row. */
export function intervalControls(): void {
  const toolbar = document.querySelector(".chart-toolbar");
  const bottom = document.querySelector(".chart-bottom");
  if (!toolbar || !bottom) return;
  toolbar.insertAdjacentHTML("afterend", intervalToolbarMarkup());
  bottom.insertAdjacentHTML("afterbegin", analysisMarkup());
  const legend = bottom.querySelector(".chart-legend");
  if (legend) document.querySelector(".chart-hint")?.append(legend);
  for (const button of document.querySelectorAll<HTMLElement>("[data-interval]")) {
    button.addEventListener("click", () => chooseInterval(Number(button.dataset.interval)));
  }
  document.getElementById("rhythm-toggle")?.addEventListener("change", (event) => {
    void commitSetting("interpolate", (event.target as HTMLInputElement).checked, "#rhythm-toggle");
  });
  bindAnalysis();
}

/** A price as the price scale writes it: a value, or its percent of the initial value. */
export function axisText(value: number): string {
  const initial = state.journal?.settings.initial ?? 0;
  return state.percentAxis ? pct(percentage(value - initial, initial)) : fmt(value);
}

function windowContext(now: number): WindowContext {
  return {
    series: state.candles,
    today: localDate(),
    horizon: chartHorizon(now, state.observations),
    chartDensity: state.journal?.settings.chartDensity,
  };
}

function element<T extends Element>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

function hasLiveEvent(): boolean {
  return state.journal?.events.some((event) => event.deletedAt === null) ?? false;
}

/** The frame on screen, or null while the chart shows no bars; drawChart alone sets it. */
let shown: Frame | null = null;

export function currentFrame(): Frame | null {
  return shown;
}

function showEmpty(chart: HTMLElement): null {
  clearFocus();
  shown = null;
  element<HTMLElement>("volume-resizer")?.setAttribute("hidden", "");
  element<HTMLElement>("chart-canvas")?.setAttribute("hidden", "");
  element<HTMLElement>("short-history")?.setAttribute("hidden", "");
  const svg = element<SVGSVGElement>("chart-svg");
  if (svg) svg.innerHTML = "";
  chart.dataset.empty = "true";
  setSummary([]);
  const label = element<HTMLElement>("range-label");
  if (label)
    label.textContent = isMinuteChart()
      ? fullDate(state.selected)
      : localizeUI("Твоя история начинается с первой записи");
  const change = element<HTMLElement>("range-change");
  if (change) {
    change.className = "neutral";
    change.textContent = localizeUI("Нет событий");
  }
  const live = hasLiveEvent();
  const heading = live
    ? localizeUI("В этом периоде пока нет событий")
    : localizeUI("Здесь начинается твой путь");
  const button = live ? localizeUI("Добавить событие") : localizeUI("Первое событие");
  const empty = element<HTMLElement>("chart-empty");
  if (!empty) return null;
  empty.innerHTML = `<div class="empty-icon">${icon("chart", 28)}</div><h3>${esc(heading)}</h3><p>${esc(localizeUI("Добавь реальный момент."))}</p><p>${esc(localizeUI("График появится после записи."))}</p><button type="button" id="first-event" class="primary-button">${icon("plus", 16)}${esc(button)}</button>`;
  empty.hidden = false;
  element("first-event")?.addEventListener("click", () => {
    if (!isMinuteChart()) state.selected = localDate();
    shell().actions.openNewEvent(state.selected);
  });
  return null;
}

// A pan redraws many frames a second while these texts mostly stay: an unchanged text is not
// written again, since every write makes the browser restyle and lay out the page around it.
const writtenMarkup = new WeakMap<Element, string>();

function setMarkup(element: Element, markup: string): void {
  if (writtenMarkup.get(element) === markup) return;
  element.innerHTML = markup;
  writtenMarkup.set(element, markup);
}

function setSummary(bars: readonly Bar[]): void {
  const summary = document.querySelector(".market-summary");
  if (summary) setMarkup(summary, marketSummaryMarkup(bars));
}

function priceRange(visual: readonly Bar[]): PriceRange {
  return chartView.frameRange(candlePriceRange(visual));
}

/** A window edge as its date and clock: a day that ends at midnight ends at the next day's 00:00. */
function minuteEdgeText(minute: number): string {
  const whole = Math.floor(minute);
  const date = dateAt(whole);
  return `${shortDate(date)} ${clockLabel(whole - minuteAt(date))}`;
}

function rangeLabelText(bars: readonly Bar[]): string {
  const first = bars[0]!;
  const last = bars.at(-1)!;
  if (first.from !== undefined && last.to !== undefined) {
    return `${minuteEdgeText(first.from)} — ${minuteEdgeText(last.to)}`;
  }
  const lastDate = last.endDate ?? last.date;
  const sameYear = first.date.slice(0, 4) === lastDate.slice(0, 4);
  return `${sameYear ? shortDate(first.date) : fullDate(first.date)} — ${fullDate(lastDate)}`;
}

function rangeChange(bars: readonly Bar[]): { delta: number; base: number; suffix: string } {
  const first = bars[0]!;
  if (first.from !== undefined) {
    const delta = round(bars.reduce((sum, bar) => sum + (bar.realDelta ?? 0), 0));
    const firstEvent = bars.find((bar) => bar.events.length > 0)?.events[0];
    return { delta, base: firstEvent?.before ?? first.open, suffix: localizeUI("по записям") };
  }
  return { delta: round(bars.at(-1)!.close - first.open), base: first.open, suffix: localizeUI("за период") };
}

function setRangeTexts(bars: readonly Bar[]): void {
  const label = element<HTMLElement>("range-label");
  if (label) setMarkup(label, esc(rangeLabelText(bars)));
  const change = element<HTMLElement>("range-change");
  if (!change) return;
  const { delta, base, suffix } = rangeChange(bars);
  if (change.className !== direction(delta)) change.className = direction(delta);
  setMarkup(
    change,
    `${signed(delta)} <span class="muted">(${pct(percentage(delta, base))})</span> ${esc(suffix)}`,
  );
}

let scratchContext: CanvasRenderingContext2D | null | undefined;

/**
 * Measures a label in the picture's font on a scratch canvas. Asking the SVG text itself would lay
 * out the whole new picture in the middle of the frame; the canvas knows the same font metrics.
 */
function labelMeasure(svg: SVGSVGElement): (label: SVGTextElement) => number {
  scratchContext ??= document.createElement("canvas").getContext("2d");
  const context = scratchContext;
  if (!context) return (label) => label.getComputedTextLength();
  const style = getComputedStyle(svg);
  context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  return (label) => context.measureText(label.textContent ?? "").width;
}

/** Time labels moved inside the plot; crowded ones removed. */
function fitLabels(
  svg: SVGSVGElement,
  measure: (label: SVGTextElement) => number,
  left: number,
  right: number,
): void {
  const labels = [...svg.querySelectorAll<SVGTextElement>(".time-label")];
  const boxes = labels.map((label) => {
    const width = measure(label);
    return { x: Number(label.getAttribute("x")) - width / 2, width };
  });
  fitTimeLabels(boxes, left, right).forEach((start, i) => {
    const label = labels[i]!;
    if (start === null) return label.remove();
    label.setAttribute("text-anchor", "start");
    label.setAttribute("x", String(Math.round(start * 100) / 100));
    // The crosshair's tag reads this to step over the labels it would cover.
    label.dataset.width = String(Math.ceil(boxes[i]!.width));
  });
}

function placeVolumeResizer(top: number, height: number, chartHeight: number, shown: boolean): void {
  const resizer = element<HTMLElement>("volume-resizer");
  if (!resizer) return;
  resizer.hidden = !shown;
  if (!shown) return;
  const { min, max } = volumePanelBounds(chartHeight);
  resizer.style.top = `${top}px`;
  resizer.setAttribute("aria-valuenow", String(height));
  resizer.setAttribute("aria-valuemin", String(min));
  resizer.setAttribute("aria-valuemax", String(max));
}

function showShortHistory(bars: readonly Bar[], emptyRoom: number): void {
  const panel = element<HTMLElement>("short-history");
  if (!panel) return;
  const show =
    state.autoLayout &&
    state.interval !== DETAIL_INTERVAL &&
    bars.length < SHORT_HISTORY_BARS &&
    emptyRoom > SHORT_HISTORY_ROOM;
  panel.hidden = !show;
  if (!show) return;
  const label = TIMEFRAMES.find((frame) => frame.minutes === state.interval)?.label ?? "";
  panel.innerHTML = `<p>${esc(localizeUI`Свечей в истории: ${bars.length}`)}</p><p class="muted">${esc(localizeUI`Интервал ${label} объединяет записи.`)}</p><p class="muted">${esc(localizeUI("Больше подробностей — на интервале 15 минут."))}</p><button type="button" id="detail-days" class="ghost-button">${esc(localizeUI("Показать 15 минут →"))}</button>`;
  element("detail-days")?.addEventListener("click", () => chooseInterval(DETAIL_INTERVAL));
}

/** The bar whose impulse plays after this frame, drawn on its own; -1 when none. */
function pendingBar(bars: readonly Bar[]): number {
  const pending = state.pendingEventAnimation;
  return pending && pending.graphId === state.journal?.id ? eventBarIndex(bars, pending.eventId) : -1;
}

function playPendingAnimation(chart: HTMLElement, frame: Frame): void {
  const pending = state.pendingEventAnimation;
  if (!pending) return;
  state.pendingEventAnimation = null;
  const journal = state.journal;
  if (!journal || pending.graphId !== journal.id) return;
  const played = animateEventChart(chart, frame.bars, frame.geometry, pending.eventId, journal.settings, {
    fromValue: pending.fromValue,
    onEnd: () => {
      if (chartView.releaseProgramRange()) drawChart();
    },
  });
  // Without an impulse the frozen range has nothing to hold still for; this frame fitted it anyway.
  if (!played) chartView.releaseProgramRange();
}

/** The layers over the chart panel: the card, the gestures and the tools. */
export interface ChartLayers {
  /** Redrawn after every frame, in this order. */
  frameDrawn: readonly ((frame: Frame) => void)[];
  /** Bound after the panel, in this order. */
  bound: readonly (() => void)[];
  /** What makes the live tick wait (a drag, a pin). */
  holds: readonly (() => boolean)[];
}

let layers: ChartLayers = { frameDrawn: [], bound: [], holds: [] };

let firstChartMarked = false;

/** The host's start-up mark, once: the frame after the first chart's is the one that shows it. */
function markFirstChart(): void {
  if (firstChartMarked) return;
  firstChartMarked = true;
  requestAnimationFrame(() => state.bridge?.chartPainted?.());
}

/**
 * Builds and draws the current frame (window, bars, display bars, picture and texts) and returns
 * it, or null when the chart shows no bars or is not on the page.
 */
export function drawChart(): Frame | null {
  const chart = element<HTMLElement>("chart");
  const svg = element<SVGSVGElement>("chart-svg");
  const journal = state.journal;
  if (!chart || !svg || !journal) return null;
  markFirstChart();
  // Read before anything is written, so that no layout is forced in the middle of the frame.
  const size = drawnSize(chart);
  const measure = labelMeasure(svg);
  const colours = canvasColours(chart);
  const settings = journal.settings;
  if (settings.initial === 0) state.percentAxis = false;
  const now = nowMinuteAt(new Date());
  const context = windowContext(now);
  const { bars, end } = windowBars(journal, state.candles, state, context);
  chartView.storeWindowEnd(end);
  const noStory = !hasLiveEvent() && !bars.some((bar) => bar.starter);
  // Every frame, drawn or empty, sets the range button: the screen redrawn in place relies on it.
  element("auto-range")?.setAttribute("aria-pressed", String(state.autoRange));
  if (noStory || bars.length === 0) return showEmpty(chart);
  chart.dataset.empty = "false";
  element<HTMLElement>("chart-empty")?.setAttribute("hidden", "");

  const style = state.chartStyle as ChartStyleId;
  const periods = state.showAverage ? state.averagePeriods : [];
  const prefix = warmupPrefix(bars[0], {
    journal,
    series: state.candles,
    interval: state.interval,
    nowMinute: now,
    heikin: style === "heikin",
    averages: periods.length > 0,
  });
  const { visualBars, averages } = prepareChartView({
    prefix,
    bars,
    heikin: style === "heikin",
    periods,
    firstDay: state.candles[0]?.date ?? context.today,
    interval: state.interval,
  });
  setSummary(bars);

  const showVolume = settings.showVolume !== false;
  const geometry = frameGeometry({
    elementWidth: size.width,
    elementHeight: size.height,
    bars: visualBars,
    interval: state.interval,
    range: priceRange(visualBars),
    showVolume,
    viewport: state.horizontalViewport,
    automatic: state.autoLayout,
  });
  const frame: Frame = { bars, visual: visualBars, averages, geometry };
  shown = frame;
  chart.dataset.style = style;
  chart.dataset.scale = state.autoRange ? "auto" : "manual";
  placeVolumeResizer(geometry.volumeTop, geometry.volumePanelHeight, geometry.height, showVolume);

  const dense = bars.length > DENSE_BARS;
  chart.dataset.dense = String(dense);
  const initial = settings.initial;
  const base = state.showBase && initial >= geometry.low && initial <= geometry.high ? initial : null;
  svg.setAttribute("viewBox", `0 0 ${geometry.width} ${geometry.height}`);
  svg.innerHTML = frameMarkup(
    {
      geometry,
      bars,
      visual: visualBars,
      averages,
      style,
      interval: state.interval,
      dense,
      showVolume,
      base,
      baselineLevel: settings.baselineLevel ?? 50,
      axisText,
    },
    pendingBar(bars),
  );
  fitLabels(svg, measure, geometry.left, geometry.width - geometry.right);
  drawCanvas(frame, { dense, style, showVolume, shown: size.shown, colours });
  playPendingAnimation(chart, frame);
  for (const hook of layers.frameDrawn) hook(frame);
  const emptyRoom = geometry.x(0) - geometry.step / 2 - geometry.left;
  showShortHistory(bars, emptyRoom);
  setRangeTexts(bars);
  return frame;
}

interface DrawnSize {
  width: number;
  height: number;
  /** The chart's own inner size, read before the frame writes anything. */
  shown: { width: number; height: number };
}

/**
 * The frame's size in chart units. A chart smaller than the smallest frame (400 × 260) is drawn
 * larger in both directions and scaled down whole, so the picture fills it without distortion.
 */
function drawnSize(chart: HTMLElement): DrawnSize {
  const width = chart.clientWidth;
  const height = chart.clientHeight;
  const enlarge = Math.max(1, MIN_FRAME_WIDTH / Math.max(1, width), MIN_FRAME_HEIGHT / Math.max(1, height));
  return {
    width: Math.round(width * enlarge),
    height: Math.round(height * enlarge),
    shown: { width, height },
  };
}

function setStyleSize(element: HTMLElement, width: string, height: string): void {
  // An unchanged size is not written again: a write would make the browser lay the chart out anew.
  if (element.style.width !== width) element.style.width = width;
  if (element.style.height !== height) element.style.height = height;
}

interface CanvasFrame {
  dense: boolean;
  style: ChartStyleId;
  showVolume: boolean;
  shown: DrawnSize["shown"];
  colours: Record<string, string>;
}

function drawCanvas(frame: Frame, { dense, style, showVolume, shown, colours }: CanvasFrame): void {
  const canvas = element<HTMLCanvasElement>("chart-canvas");
  if (!canvas) return;
  if (canvas.hidden === dense) canvas.hidden = !dense;
  if (!dense) return;
  // The picture keeps its proportions inside a chart smaller than the smallest frame.
  const { width, height } = frame.geometry;
  const scale = Math.min(1, shown.width / width, shown.height / height);
  setStyleSize(canvas, `${width * scale}px`, `${height * scale}px`);
  try {
    drawDenseCanvas(canvas, {
      geometry: frame.geometry,
      bars: frame.bars,
      visual: frame.visual,
      style,
      showVolume,
      candles: isCandleStyle(style),
      ratio: Math.max(1, window.devicePixelRatio || 1),
      colours,
    });
  } catch {
    // A canvas that cannot be drawn stays blank; the vector layers still show the frame.
  }
}

function bindGroupMoments(): void {
  on("group-moments", () => {
    state.groupMoments = !state.groupMoments;
    writeStored(MOMENT_SELECTION_KEY, state.groupMoments ? "group" : "single");
    renderKeepingFocus("#group-moments");
  });
}

// --- Size changes --------------------------------------------------------------------------------

let sizeObserver: ResizeObserver | null = null;

function observeSize(chart: HTMLElement): void {
  sizeObserver?.disconnect();
  if (typeof ResizeObserver === "undefined") return;
  sizeObserver = new ResizeObserver(() => {
    const geometry = shown?.geometry;
    if (!geometry) return;
    const { width, height } = drawnSize(chart);
    if (width !== geometry.width || height !== geometry.height) drawChart();
  });
  sizeObserver.observe(chart);
}

function releaseChartPanel(): void {
  sizeObserver?.disconnect();
  sizeObserver = null;
}

// --- Live chart ----------------------------------------------------------------------------------

let lastSeenMinute = 0;
let liveTimer: ReturnType<typeof setInterval> | undefined;

function liveOnHold(): boolean {
  return (
    document.hidden ||
    state.busy ||
    state.measuring !== null ||
    openDialog() !== null ||
    layers.holds.some((hold) => hold())
  );
}

export function tickLiveChart(): void {
  const now = nowMinuteAt(new Date());
  if (now === lastSeenMinute) return;
  const journal = state.journal;
  if (!journal || state.view !== "chart" || journal.settings.liveChart === false) {
    lastSeenMinute = now;
    return;
  }
  if (liveOnHold()) return;
  const previous = lastSeenMinute;
  lastSeenMinute = now;
  const step = liveStep(state, now, previous, localDate());
  if (!step.draw) return;
  chartView.applyLive(step);
  drawChart();
}

export function startLiveTick(): void {
  lastSeenMinute = nowMinuteAt(new Date());
  if (liveTimer !== undefined) return;
  liveTimer = setInterval(tickLiveChart, LIVE_TICK_MS);
  document.addEventListener("visibilitychange", tickLiveChart);
}

// --- Entry points from other screens -------------------------------------------------------------

function nextMidnight(date: string): number {
  return minuteAt(shiftDate(date, 1));
}

/** The minute edge that shows a whole day: its next midnight, or the observed end if sooner. */
export function dayEdge(date: string): number {
  return Math.min(chartHorizon(nowMinuteAt(new Date()), state.observations), nextMidnight(date));
}

/**
 * Shows a day picked outside the chart (ledger dates, go-to-date); the journal list's day buttons
 * pass `moveMinuteEdge: false` and keep the minute window where it is.
 */
export function focusDay(date: string, { moveMinuteEdge = true }: { moveMinuteEdge?: boolean } = {}): void {
  state.selected = date;
  chartView.showDay(date, moveMinuteEdge ? dayEdge(date) : null);
  render();
}

/** After an event is recorded: its day and moment at the right edge, its impulse on the next frame. */
export function followEvent(eventId: string, date: string, time: string, fromValue?: number): void {
  resetViewport();
  chartView.followEvent(date, minuteAt(date, minuteOf(time)), resetContext());
  state.selected = date;
  if (state.journal) state.pendingEventAnimation = { graphId: state.journal.id, eventId, fromValue };
}

function bindChartPanel(): void {
  // A graph that starts at 0 has no percent axis: a change against 0 has no percentage.
  if (state.journal?.settings.initial === 0) state.percentAxis = false;
  intervalControls();
  drawChart();
  bindGroupMoments();
  for (const hook of layers.bound) hook();
  const chart = element<HTMLElement>("chart");
  if (chart) observeSize(chart);
}

export interface ChartPanelPart extends ShellPart<"readChartPreferences" | "startLiveTick"> {
  markup(): string;
  bind(): void;
  draw(): void;
}

/** The chart panel with its layers; the panel keeps them for every frame and bind. */
export function createChartPanel(chartLayers: ChartLayers): ChartPanelPart {
  layers = chartLayers;
  return {
    markup: chartPanelMarkup,
    bind: bindChartPanel,
    draw: () => void drawChart(),
    actions: { readChartPreferences, startLiveTick },
    teardown: releaseChartPanel,
  };
}
