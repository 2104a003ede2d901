// The focused bar of the chart: its card, the pin, the focus layer over the picture and the hover
// that follows the pointer. It comes back on every new frame while its bar is still there.
import { cardBox, cardLeft, cardSide, cardTop, type CardSide } from "../chart-interaction.js";
import { momentRun } from "../chart-context.js";
import { type ChartStyleId } from "../chart-view.js";
import { localizeUI } from "../i18n.js";
import type { Bar } from "../intraday.js";
import { candleMarkup, timeLabel, type FrameInput } from "./chart-draw.js";
import type { Frame } from "./chart-frame.js";
import { axisText, currentFrame } from "./chart-panel.js";
import { candleAtPointer, chartElement, pictureScale, pointerInChart } from "./chart-pointer.js";
import { clearFocus } from "./focus.js";
import { esc, shortDate } from "./format.js";
import { cardMarkup, moreEventsText } from "./hover-card.js";
import { shell, type ShellPart } from "./screens.js";
import { state } from "./state.js";

const MISS_DELAY_MS = 700;
const LEAVE_DELAY_MS = 450;
const CARD_LEAVE_DELAY_MS = 230;
/** The crosshair's time tag: its least width, the advance of one axis character and the room kept around it. */
const TAG_WIDTH = 78;
/** The card stands 22 px down and keeps 12 px from the chart's edges. */
const CARD_TOP = 22;
const CARD_MARGIN = 12;
/** The room the card keeps from its bar and the pointer. */
const BAR_CLEARANCE = 14;
/** Wider forms for short charts, with the values and the day button beside the text. */
const WIDER_CARDS = [380, 460, 540];
const CHAR_WIDTH = 6.6;
const TAG_GAP = 4;
const PRICE_TAG_HALF = 13;

const card = {
  hover: null as number | null,
  pinned: false,
  side: null as CardSide | null,
  lastPointerX: null as number | null,
  /** Where the pointer that chose the card stands, in chart pixels; none for keys. */
  pointerX: null as number | null,
  timer: undefined as ReturnType<typeof setTimeout> | undefined,
};

/** The focused bar and whether its card is pinned, for the keys, the tools and the tests. */
export function hoverState(): { hover: number | null; pinned: boolean } {
  return { hover: card.hover, pinned: card.pinned };
}

/** Keeps the card up: a pending drop is called off. */
export function keepCard(): void {
  clearTimeout(card.timer);
  card.timer = undefined;
}

function dropLater(delay: number): void {
  keepCard();
  card.timer = setTimeout(() => {
    card.timer = undefined;
    if (!card.pinned) clearFocus();
  }, delay);
}

function dropHover(): void {
  keepCard();
  card.hover = null;
  card.pinned = false;
  document.body.classList.remove("focus-mode");
  document.getElementById("hover-card")?.remove();
  const layer = document.getElementById("focus-candle");
  if (layer) layer.innerHTML = "";
  uncoverAll();
}

function runOf(bars: readonly Bar[], index: number): [number, number] {
  return state.groupMoments ? momentRun(bars, index) : [index, index];
}

function statusText(bar: Bar): string {
  const when = bar.from !== undefined ? (bar.time ?? "") : shortDate(bar.date);
  const count = bar.events.filter((event) => !event.deletedAt).length;
  const decorative = bar.recorded ? "" : localizeUI(" · рисунок не меняет итог; объём декоративный");
  return `${when} · ${count} ${localizeUI("событий")}${decorative}`;
}

function frameInput(frame: Frame): FrameInput | null {
  const journal = state.journal;
  if (!journal) return null;
  return {
    geometry: frame.geometry,
    bars: frame.bars,
    visual: frame.visual,
    averages: new Map(),
    style: state.chartStyle as ChartStyleId,
    interval: state.interval,
    dense: false,
    showVolume: journal.settings.showVolume !== false,
    base: null,
    baselineLevel: journal.settings.baselineLevel ?? 50,
    axisText,
  };
}

const r = (n: number): string => String(Math.round(n * 100) / 100);

function drawFocusLayer(frame: Frame, index: number): void {
  const layer = document.getElementById("focus-candle");
  const input = frameInput(frame);
  if (!layer || !input) return;
  const g = input.geometry;
  const bars = frame.bars;
  const [first, last] = runOf(bars, index);
  const x = g.x(index);
  const close = g.y(frame.visual[index]!.close);
  const bandLeft = Math.max(g.left, g.x(first) - g.step / 2);
  const bandWidth = g.step * (last - first + 1);
  let marks = "";
  for (let i = first; i <= last; i++) marks += candleMarkup(input, i, true);
  const label = timeLabel(bars[index]!, bars[0]!, bars.at(-1)!, state.interval);
  const tagWidth = Math.max(TAG_WIDTH, label.length * CHAR_WIDTH + 12);
  const tagX = Math.min(Math.max(g.left, x - tagWidth / 2), g.width - g.right - tagWidth);
  const priceX = g.width - g.right + 5;
  layer.innerHTML =
    `<rect class="focus-band" x="${r(bandLeft)}" y="${g.top}" width="${r(bandWidth)}" height="${r(g.height - 38 - g.top)}" rx="8" fill="var(--accent)" fill-opacity="0.035" stroke="var(--accent)" stroke-opacity="0.14" stroke-width="0.75"/>` +
    `<line class="crosshair" x1="${r(x)}" x2="${r(x)}" y1="${g.top}" y2="${r(g.height - 35)}"/>` +
    `<line class="crosshair" x1="${g.left}" x2="${r(g.width - g.right)}" y1="${r(close)}" y2="${r(close)}"/>` +
    `<g clip-path="url(#price-plot)">${marks}</g>` +
    `<g class="time-tag"><rect x="${r(tagX)}" y="${r(g.height - 29)}" width="${r(tagWidth)}" height="24" rx="3"/><text x="${r(tagX + tagWidth / 2)}" y="${r(g.height - 13)}" text-anchor="middle">${esc(label)}</text></g>` +
    `<g class="price-tag"><rect x="${r(priceX)}" y="${r(close - 13)}" width="70" height="26" rx="4"/><text x="${r(priceX + 35)}" y="${r(close + 4)}" text-anchor="middle">${esc(axisText(frame.visual[index]!.close))}</text></g>`;
  uncoverAxes(tagX, tagX + tagWidth, close);
}

/** Axis labels the crosshair's tags would cover step aside while they are shown. */
function uncoverAxes(timeFrom: number, timeTo: number, priceY: number): void {
  const svg = document.getElementById("chart-svg");
  if (!svg) return;
  for (const label of svg.querySelectorAll<SVGTextElement>(".time-label")) {
    const start = Number(label.getAttribute("x"));
    const end = start + Number(label.dataset.width ?? 0);
    label.classList.toggle("covered", start < timeTo + TAG_GAP && end > timeFrom - TAG_GAP);
  }
  for (const label of svg.querySelectorAll<SVGTextElement>(".price-label")) {
    const middle = Number(label.getAttribute("y")) - 4;
    label.classList.toggle("covered", Math.abs(middle - priceY) < PRICE_TAG_HALF + TAG_GAP);
  }
  const value = svg.querySelector(".value-tag rect");
  const valueMiddle = Number(value?.getAttribute("y") ?? NaN) + PRICE_TAG_HALF;
  value?.parentElement?.classList.toggle("covered", Math.abs(valueMiddle - priceY) < 2 * PRICE_TAG_HALF);
}

function uncoverAll(): void {
  for (const label of document.querySelectorAll("#chart-svg .covered")) label.classList.remove("covered");
}

function cardElement(chart: HTMLElement): HTMLElement {
  let element = document.getElementById("hover-card");
  if (element) return element;
  element = document.createElement("div");
  element.id = "hover-card";
  element.className = "hover-card";
  element.setAttribute("role", "region");
  element.setAttribute("aria-live", "polite");
  element.setAttribute("aria-label", localizeUI("Описание выбранного дня"));
  element.addEventListener("pointerenter", keepCard);
  element.addEventListener("pointerleave", () => {
    if (!card.pinned) dropLater(CARD_LEAVE_DELAY_MS);
  });
  chart.append(element);
  return element;
}

function showCard(frame: Frame, chart: HTMLElement, index: number, keepScroll: boolean): void {
  const element = cardElement(chart);
  const scroll = element.querySelector(".hover-scroll")?.scrollTop ?? 0;
  const bar = frame.bars[index]!;
  element.classList.toggle("moment-card", state.groupMoments && bar.from !== undefined && !bar.recorded);
  element.classList.toggle("reading-card", card.pinned);
  element.innerHTML = cardMarkup({
    bars: frame.bars,
    run: runOf(frame.bars, index),
    index,
    pinned: card.pinned,
    grouping: state.groupMoments,
    heikin: state.chartStyle === "heikin",
    observations: state.observations,
  });
  placeCard(element, chart, frame, index);
  if (keepScroll) {
    const area = element.querySelector(".hover-scroll");
    if (area) area.scrollTop = scroll;
  }
  element.querySelector("#pin-hover")?.addEventListener("click", () => selectHover(index, !card.pinned, 0));
  element.querySelector("#open-hover-day")?.addEventListener("click", () => openDay(index));
}

/** The chart's height that is on screen: down to the window's bottom or the footer over it. */
function visibleHeight(chart: HTMLElement): number {
  const footer = document.querySelector("footer")?.getBoundingClientRect().top ?? window.innerHeight;
  const bottom = Math.min(window.innerHeight, footer);
  return Math.min(chart.clientHeight, bottom - chart.getBoundingClientRect().top);
}

type CardForm = { width: number; layout: "" | "compact-card" | "wide-card" };

function applyForm(element: HTMLElement, form: CardForm): void {
  element.style.width = `${form.width}px`;
  element.classList.toggle("compact-card", form.layout === "compact-card");
  element.classList.toggle("wide-card", form.layout === "wide-card");
}

/** Leaves the last listed event out and counts it in the closing line; false when `keep` rows are left. */
function dropEventRow(element: HTMLElement, keep: number): boolean {
  const rows = element.querySelectorAll(".card-events li");
  if (rows.length <= keep) return false;
  rows[rows.length - 1]!.remove();
  let more = element.querySelector<HTMLElement>(".card-more");
  if (!more) {
    more = document.createElement("p");
    more.className = "card-more";
    element.querySelector(".card-events")!.after(more);
  }
  const hidden = Number(more.dataset.hidden ?? 0) + 1;
  more.dataset.hidden = String(hidden);
  more.textContent = moreEventsText(hidden);
  return true;
}

/** Leaves the first element that matches out: the day shows its note, the chart its style. */
function dropFirst(element: HTMLElement, selector: string): boolean {
  const found = element.querySelector(selector);
  found?.remove();
  return found !== null;
}

/**
 * One thing less on a card too tall for a short chart: events down to one, the day note, the
 * note on the chart's style, the last event.
 */
function shedContent(element: HTMLElement): boolean {
  return (
    dropEventRow(element, 1) ||
    dropFirst(element, ".card-day-note") ||
    dropFirst(element, ".card-aside") ||
    dropEventRow(element, 0)
  );
}

/**
 * The first of the card's forms whose content fits the visible chart; when none does, the last
 * (widest) with less content until it fits. Only a card with nothing left to leave out scrolls.
 */
function fittingForm(element: HTMLElement, forms: readonly CardForm[], room: number): CardForm {
  element.style.maxHeight = "none";
  for (const form of forms) {
    applyForm(element, form);
    if (element.offsetHeight <= room) return form;
  }
  const widest = forms.at(-1)!;
  applyForm(element, widest);
  while (element.offsetHeight > room && shedContent(element));
  return widest;
}

/** Whether a card this wide stands clear of the bar and the pointer on one side in the chart. */
function fitsBeside(width: number, barX: number, pointerX: number, chartWidth: number): boolean {
  const leftRoom = Math.min(barX, pointerX) - BAR_CLEARANCE - CARD_MARGIN;
  const rightRoom = chartWidth - Math.max(barX, pointerX) - BAR_CLEARANCE - CARD_MARGIN;
  return width <= Math.max(leftRoom, rightRoom);
}

/** Width, place and height of the card: all of it inside the visible chart, clear of its bar. */
function placeCard(element: HTMLElement, chart: HTMLElement, frame: Frame, index: number): void {
  const g = frame.geometry;
  const scale = pictureScale(chart, g);
  const shown = visibleHeight(chart);
  const room = shown - CARD_TOP - CARD_MARGIN;
  const barX = g.x(index) * scale;
  const base = cardBox(card.side ?? "right", barX, chart.clientWidth, card.pinned, room).width;
  const widest = chart.clientWidth - 2 * CARD_MARGIN;
  const pointerX = card.pointerX ?? barX;
  // Plain, then the day button beside the date, then wider with the values beside the text; a form
  // that would leave no side of the bar clear is not tried while a narrower one would.
  const beside = (width: number) => fitsBeside(width, barX, pointerX, chart.clientWidth);
  const wider = WIDER_CARDS.filter((width) => width > base && width <= widest && beside(width));
  const forms: CardForm[] = [
    { width: base, layout: "" },
    { width: base, layout: "compact-card" },
    ...wider.map((width) => ({ width, layout: "wide-card" as const })),
  ];
  const width = Math.min(widest, fittingForm(element, forms, room).width);
  const height = Math.min(room, element.offsetHeight);
  const left = cardLeft(card.side ?? "right", barX, pointerX, width, chart.clientWidth);
  const visual = frame.visual[index]!;
  const bar = { top: g.y(visual.high) * scale, bottom: g.y(visual.low) * scale };
  const overBar = barX > left && barX < left + width;
  element.style.width = `${width}px`;
  element.style.left = `${left}px`;
  element.style.top = `${cardTop(bar, height, shown, overBar)}px`;
  element.style.maxHeight = `${room}px`;
}

function dayOf(index: number): string | null {
  const bar = currentFrame()?.bars[index];
  return bar ? (bar.endDate ?? bar.date) : null;
}

function openDay(index: number): void {
  const day = dayOf(index);
  if (day === null) return;
  state.selected = day;
  clearFocus();
  shell().actions.refreshDayPanel();
  shell().actions.openDayDetails(day);
}

/** Focuses a bar and shows its card; travel tells from which side the pointer or key came. */
export function selectHover(index: number, pin: boolean, travel: number, pointerX?: number): void {
  const frame = currentFrame();
  const chart = chartElement();
  if (!frame || !chart || frame.bars.length === 0) return;
  const g = frame.geometry;
  const clamped = Math.min(frame.bars.length - 1, Math.max(0, Math.round(index)));
  const same = clamped === card.hover;
  keepCard();
  card.hover = clamped;
  card.pinned = pin;
  // A pin or a day choice on the same bar keeps the card where the pointer left it.
  if (!same || pointerX !== undefined) card.pointerX = pointerX ?? null;
  card.side = cardSide(travel, card.side, g.x(clamped), g.left + g.pw / 2);
  const status = document.getElementById("selection-status");
  if (status) status.textContent = statusText(frame.bars[clamped]!);
  document.body.classList.toggle("focus-mode", pin);
  drawFocusLayer(frame, clamped);
  showCard(frame, chart, clamped, same);
}

/** Focuses a bar and makes its day the selected one. */
export function selectDay(index: number): void {
  selectHover(index, card.pinned, 0);
  const day = dayOf(index);
  if (day === null) return;
  state.selected = day;
  shell().actions.refreshDayPanel();
}

export function togglePin(index: number): void {
  const unpin = card.pinned && card.hover === index;
  selectHover(index, !unpin, 0);
}

/** The pointer moved over the plot: the bar under it gets the card, a miss lets the card go. */
export function hoverAt(event: PointerEvent): void {
  if (state.measuring || card.pinned) return;
  const hit = candleAtPointer(event);
  const travel = card.lastPointerX === null ? 0 : event.clientX - card.lastPointerX;
  card.lastPointerX = event.clientX;
  if (hit !== null) {
    keepCard();
    if (hit !== card.hover) selectHover(hit, false, travel, pointerInChart(event));
  } else if (card.hover !== null && card.timer === undefined) {
    dropLater(MISS_DELAY_MS);
  }
}

/** The pointer left the chart: an unpinned card goes a moment later. */
export function pointerLeft(): void {
  if (card.hover !== null && !card.pinned) dropLater(LEAVE_DELAY_MS);
}

/** After every frame: the focused bar and its card come back on the new picture. */
function restoreFocus(frame: Frame): void {
  const hover = card.hover;
  if (hover === null) return;
  if (hover >= frame.bars.length) return clearFocus();
  selectHover(hover, card.pinned, 0);
}

export interface ChartCardPart extends ShellPart<"dropChartFocus"> {
  /** Brings the focused bar back on a new frame. */
  frameDrawn(frame: Frame): void;
  /** A pinned card keeps the live tick waiting. */
  holds(): boolean;
}

export function createChartCard(): ChartCardPart {
  return {
    frameDrawn: restoreFocus,
    holds: () => card.pinned,
    actions: { dropChartFocus: dropHover },
  };
}
