// The tool rail of the chart: levels, trend lines, arrows and vertical marks held in memory per
// graph (never in the journal), the magnet, hide and undo, the measuring tool, go to date, the
// chart-style and line menus and the help tips of every chart control.
import { CHART_STYLES, chartIndexAtTime } from "../chart-view.js";
import { drawingPoint, inPlot, measure, ToolHistory, type ChartPoint } from "../chart-interaction.js";
import { TIMEFRAMES } from "../calendar-bars.js";
import { localDate, validDate } from "../domain.js";
import { localizeUI } from "../i18n.js";
import { setHelp, hideHelp } from "../tool-help.js";
import type { Frame } from "./chart-frame.js";
import { axisText, currentFrame, drawChart, focusDay } from "./chart-panel.js";
import type { ToolPress } from "./chart-gestures.js";
import {
  AVERAGE_HELP,
  CHART_HELP,
  INTERVAL_HELP,
  NOTE_HELP,
  type ChartHelp,
  type HelpSwitch,
} from "./chart-help.js";
import { candleAtPointer } from "./chart-pointer.js";
import { noteDay } from "./day-panel.js";
import { clearFocus } from "./focus.js";
import { esc, fullDate, pct, signed } from "./format.js";
import { icon } from "./icons.js";
import { closeModal, modal } from "./modal.js";
import { render } from "./render.js";
import { shell, type ShellPart } from "./screens.js";
import { state } from "./state.js";
import { toast } from "./toast.js";

export type DrawTool = "level" | "trend" | "arrow" | "vertical";

export type Drawing =
  | { type: "level"; value: number; time: number }
  | { type: "vertical"; value: number; time: number }
  | { type: "trend" | "arrow"; a: ChartPoint; b: ChartPoint };

interface Snapshot {
  items: Drawing[];
  magnet: boolean;
  hideDrawings: boolean;
}

const MENU_CLOSE_MS = 180;
const MENU_GAP = 10;
const EDGE = 8;

const tools = {
  drawTool: null as DrawTool | null,
  drawStart: null as ChartPoint | null,
  magnet: true,
  hideDrawings: false,
};
const drawingsByGraph = new Map<string, Drawing[]>();
const historyByGraph = new Map<string, ToolHistory<Snapshot>>();

function graphId(): string {
  return state.journal?.id ?? "";
}

/** The current graph's drawings, oldest first; they live only while the page lives. */
export function drawings(): Drawing[] {
  const id = graphId();
  let list = drawingsByGraph.get(id);
  if (!list) drawingsByGraph.set(id, (list = []));
  return list;
}

function history(): ToolHistory<Snapshot> {
  const id = graphId();
  let list = historyByGraph.get(id);
  if (!list) historyByGraph.set(id, (list = new ToolHistory<Snapshot>()));
  return list;
}

function snapshot(): void {
  history().record({
    items: structuredClone(drawings()),
    magnet: tools.magnet,
    hideDrawings: tools.hideDrawings,
  });
}

function endTool(): void {
  tools.drawTool = null;
  tools.drawStart = null;
}

/** No tool, measurement or tool menu is under way: a change of the journal leaves the tools as drawn. */
export function toolsAtRest(): boolean {
  return tools.drawTool === null && tools.drawStart === null && state.measuring === null && openMenu === null;
}

/** The state of the tools, for the page tests. */
export function toolState(): {
  drawTool: DrawTool | null;
  magnet: boolean;
  hidden: boolean;
  drawings: Drawing[];
} {
  return { drawTool: tools.drawTool, magnet: tools.magnet, hidden: tools.hideDrawings, drawings: drawings() };
}

// --- Placing -------------------------------------------------------------------------------------

function place(x: number, y: number): void {
  const frame = currentFrame();
  if (!frame || !tools.drawTool || !inPlot(frame.geometry, x, y)) return;
  const point = drawingPoint(frame.geometry, frame.visual, x, y, state.interval, tools.magnet);
  if (!point) return;
  const type = tools.drawTool;
  if (type === "level" || type === "vertical") {
    snapshot();
    drawings().push({ type, value: point.value, time: point.time } as Drawing);
    endTool();
    return render();
  }
  if (!tools.drawStart) {
    tools.drawStart = point;
    return render();
  }
  if (point.time === tools.drawStart.time) return toast("Выбери другую свечу для второй точки");
  snapshot();
  drawings().push({ type, a: tools.drawStart, b: point });
  endTool();
  render();
}

function measurePress(event: PointerEvent): void {
  const measuring = state.measuring;
  if (!measuring) return;
  const hit = candleAtPointer(event);
  if (hit === null) return;
  clearFocus();
  if (measuring.start === null || measuring.end !== null) {
    measuring.start = hit;
    measuring.end = null;
  } else {
    measuring.end = hit;
  }
  drawMeasurement(currentFrame());
}

const toolPress: ToolPress = {
  active: () => tools.drawTool !== null || state.measuring !== null,
  press(event, x, y) {
    if (state.measuring) return measurePress(event);
    place(x, y);
  },
  viewMoved() {
    if (state.measuring) state.measuring = { start: null, end: null };
  },
};

// --- Layers --------------------------------------------------------------------------------------

const r = (n: number): string => String(Math.round(n * 100) / 100);

/** The drawings of the current graph over the plot, clipped to it. */
function drawAnnotations(frame: Frame | null): void {
  const layer = document.getElementById("drawing-layer");
  if (!layer) return;
  layer.innerHTML = "";
  if (tools.hideDrawings || !frame || frame.bars.length === 0) return;
  const g = frame.geometry;
  const xAt = (time: number) => g.x(chartIndexAtTime(g.times, time, state.interval));
  const right = g.width - g.right;
  const accent = `stroke="var(--accent)" stroke-width="1.5"`;
  let out = `<defs><marker id="trend-arrow" markerWidth="7" markerHeight="7" refX="6" refY="3.5" orient="auto"><path d="M0 0L6 3.5L0 7" fill="none" stroke="var(--accent)" stroke-width="1.2"/></marker><clipPath id="drawing-clip"><rect x="${g.left}" y="${g.top}" width="${r(g.pw)}" height="${r(g.ph)}"/></clipPath></defs><g clip-path="url(#drawing-clip)">`;
  for (const drawing of drawings()) {
    if (drawing.type === "vertical") {
      const x = r(xAt(drawing.time));
      out += `<line class="drawn-vertical" x1="${x}" x2="${x}" y1="${g.top}" y2="${r(g.top + g.ph)}" ${accent}/>`;
    } else if (drawing.type === "level") {
      const y = g.y(drawing.value);
      out += `<g class="drawn-level"><line x1="${g.left}" x2="${r(right)}" y1="${r(y)}" y2="${r(y)}" ${accent} stroke-dasharray="7 4"/><text x="${g.left + 8}" y="${r(y - 7)}" font-size="12" fill="var(--accent)">${esc(localizeUI`Уровень ${axisText(drawing.value)}`)}</text></g>`;
    } else {
      const head = drawing.type === "arrow" ? ` marker-end="url(#trend-arrow)"` : "";
      out += `<line class="drawn-trend" data-drawing-type="${drawing.type}" x1="${r(xAt(drawing.a.time))}" y1="${r(g.y(drawing.a.value))}" x2="${r(xAt(drawing.b.time))}" y2="${r(g.y(drawing.b.value))}" ${accent}${head}/>`;
    }
  }
  if (tools.drawStart) {
    out += `<circle class="drawing-start" cx="${r(xAt(tools.drawStart.time))}" cy="${r(g.y(tools.drawStart.value))}" r="4" fill="var(--accent)"/>`;
  }
  layer.innerHTML = `${out}</g>`;
}

/** A tool output stays on one line; its title keeps the whole text when the line cuts it short. */
function showToolOutput(id: string, text: string): void {
  const output = document.getElementById(id);
  if (!output) return;
  output.textContent = text;
  output.title = text;
}

function measureOutput(text: string): void {
  showToolOutput("measure-output", text);
}

/** The measuring layer and its output line. */
function drawMeasurement(frame: Frame | null): void {
  const layer = document.getElementById("measure-layer");
  if (layer) layer.innerHTML = "";
  const measuring = state.measuring;
  if (!measuring) return measureOutput("");
  if (measuring.start === null || !frame) return measureOutput(localizeUI("Выбери первую свечу"));
  const g = frame.geometry;
  const a = measuring.start;
  const b = measuring.end ?? a;
  const shownA = frame.visual[a];
  const shownB = frame.visual[b];
  if (!shownA || !shownB) return measureOutput(localizeUI("Выбери первую свечу"));
  const [xa, ya, xb, yb] = [g.x(a), g.y(shownA.close), g.x(b), g.y(shownB.close)];
  if (layer) {
    layer.innerHTML =
      `<rect x="${r(Math.min(xa, xb))}" y="${r(Math.min(ya, yb))}" width="${r(Math.max(2, Math.abs(xb - xa)))}" height="${r(Math.max(2, Math.abs(yb - ya)))}" fill="var(--accent)" opacity="0.14"/>` +
      `<line x1="${r(xa)}" y1="${r(ya)}" x2="${r(xb)}" y2="${r(yb)}" stroke="var(--accent)" stroke-width="2"/>` +
      `<circle cx="${r(xa)}" cy="${r(ya)}" r="4" fill="var(--accent)"/>`;
  }
  if (measuring.end === null) return measureOutput(localizeUI("Теперь выбери вторую свечу"));
  const ends = g.times;
  const result = measure(
    { index: a, bar: frame.bars[a]!, end: ends[a]! },
    { index: b, bar: frame.bars[b]!, end: ends[b]! },
  );
  measureOutput(
    `${signed(result.delta)} (${pct(result.percent)}) · ${result.bars} ${localizeUI("свечей")} · ${localizeUI(result.elapsed)}`,
  );
}

function statusText(): string {
  const tool = tools.drawTool;
  if (!tool) return "";
  if (tool === "vertical")
    return localizeUI("Выбери время на графике · Esc — отмена · линии на время сеанса");
  if (tool === "level") return localizeUI("Выбери высоту уровня · Esc — отмена · линии на время сеанса");
  if (tools.drawStart) return localizeUI("Выбери вторую точку · Esc — отмена · линии на время сеанса");
  return localizeUI("Выбери начало линии · Esc — отмена · линии на время сеанса");
}

function drawToolLayers(frame: Frame | null): void {
  drawAnnotations(frame);
  drawMeasurement(frame);
  showToolOutput("drawing-status", statusText());
}

// --- Menus ---------------------------------------------------------------------------------------

interface MenuItem {
  value: string;
  title: string;
  text: string;
  checked?: boolean;
}

let openMenu: { menu: HTMLElement; button: HTMLElement; timer?: ReturnType<typeof setTimeout> } | null = null;

function closeMenu(returnFocus = false): void {
  if (!openMenu) return;
  const { menu, button, timer } = openMenu;
  clearTimeout(timer);
  menu.remove();
  button.setAttribute("aria-expanded", "false");
  openMenu = null;
  if (returnFocus) button.focus();
}

function scheduleClose(): void {
  if (!openMenu) return;
  clearTimeout(openMenu.timer);
  openMenu.timer = setTimeout(() => closeMenu(), MENU_CLOSE_MS);
}

function keepOpen(): void {
  if (openMenu) clearTimeout(openMenu.timer);
}

function menuKeys(menu: HTMLElement, event: KeyboardEvent): void {
  const items = [...menu.querySelectorAll<HTMLElement>("[data-value]")];
  const at = items.indexOf(document.activeElement as HTMLElement);
  if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    return closeMenu(true);
  }
  const step = event.key === "ArrowDown" ? 1 : event.key === "ArrowUp" ? -1 : 0;
  if (!step) return;
  event.preventDefault();
  items[(at + step + items.length) % items.length]?.focus();
}

function showMenu(
  button: HTMLElement,
  id: string,
  label: string,
  items: MenuItem[],
  choose: (value: string) => void,
  focusFirst: boolean,
): void {
  if (openMenu?.button === button) {
    keepOpen();
    if (focusFirst) openMenu.menu.querySelector<HTMLElement>("[data-value]")?.focus();
    return;
  }
  closeMenu();
  hideHelp();
  const radio = items.some((item) => item.checked !== undefined);
  const menu = document.createElement("div");
  menu.id = id;
  menu.className = "chart-menu";
  menu.setAttribute("role", "menu");
  menu.setAttribute("aria-label", localizeUI(label));
  menu.innerHTML =
    `<div class="menu-heading" aria-hidden="true">${esc(localizeUI(label === "Линии на графике" ? "Линии" : label))}</div>` +
    items
      .map(
        (item) =>
          `<button type="button" role="${radio ? "menuitemradio" : "menuitem"}" data-value="${item.value}"${radio ? ` aria-checked="${item.checked === true}"` : ""}><strong>${esc(item.title)}</strong><span>${esc(item.text)}</span></button>`,
      )
      .join("");
  document.body.append(menu);
  const box = button.getBoundingClientRect();
  const left = Math.min(Math.max(EDGE, box.right + MENU_GAP), window.innerWidth - menu.offsetWidth - EDGE);
  const top = Math.min(Math.max(EDGE, box.top), window.innerHeight - menu.offsetHeight - EDGE);
  menu.style.left = `${Math.round(left)}px`;
  menu.style.top = `${Math.round(top)}px`;
  button.setAttribute("aria-expanded", "true");
  openMenu = { menu, button };
  menu.addEventListener("pointerenter", keepOpen);
  menu.addEventListener("pointerleave", scheduleClose);
  menu.addEventListener("keydown", (event) => menuKeys(menu, event));
  for (const item of menu.querySelectorAll<HTMLElement>("[data-value]")) {
    item.addEventListener("click", () => {
      closeMenu();
      choose(item.dataset.value!);
    });
  }
  if (focusFirst) menu.querySelector<HTMLElement>("[data-value]")?.focus();
}

function bindMenuButton(button: HTMLElement | null, open: (focusFirst: boolean) => void): void {
  if (!button) return;
  // A move, not an enter: a render that puts a new button under a resting pointer must not open it.
  button.addEventListener("pointermove", () => open(false));
  button.addEventListener("pointerleave", scheduleClose);
  button.addEventListener("click", () => open(true));
}

function styleItems(): MenuItem[] {
  return CHART_STYLES.filter((style) => style.id !== "line").map((style) => ({
    value: style.id,
    title: style.name,
    text: style.description,
    checked: style.id === state.chartStyle,
  }));
}

/** The chart-style menu beside its rail button. */
export function openStyleMenu(button: HTMLElement, focusFirst = false): void {
  showMenu(
    button,
    "chart-style-menu",
    "Вид графика",
    styleItems(),
    (style) => {
      state.chartStyle = style;
      tools.drawStart = null;
      render();
    },
    focusFirst,
  );
}

const LINE_ITEMS: [DrawTool, string, string][] = [
  ["trend", "Линия тренда", "Соединяет две точки и показывает направление движения."],
  ["arrow", "Стрелка", "Проводит линию от первой точки ко второй и отмечает направление."],
  ["vertical", "Вертикальная линия", "Одним нажатием отмечает выбранное время по высоте графика."],
];

/** The line menu (trend, arrow, vertical) beside its rail button. */
export function openDrawingMenu(button: HTMLElement, focusFirst = false): void {
  const items = LINE_ITEMS.map(([value, title, text]) => ({
    value,
    title: localizeUI(title),
    text: localizeUI(text),
  }));
  showMenu(
    button,
    "drawing-menu",
    "Линии на графике",
    items,
    (tool) => chooseTool(tool as DrawTool),
    focusFirst,
  );
}

function chooseTool(tool: DrawTool | null): void {
  tools.drawTool = tool;
  tools.drawStart = null;
  state.measuring = null;
  tools.hideDrawings = false;
  render();
}

// --- Rail ----------------------------------------------------------------------------------------

function pressed(on: boolean): string {
  return `aria-pressed="${on}"`;
}

// Drawn marks: the crosshair, wave and expand characters are missing from the interface font.
const CROSSHAIR = `<svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.3" aria-hidden="true"><circle cx="8" cy="8" r="4.5"/><path d="M8 1v4M8 11v4M1 8h4M11 8h4"/></svg>`;
// Four corners outward to expand, inward to return to the usual size.
const EXPAND_MARK = `<svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.4" aria-hidden="true"><path d="M2 6V2h4M10 2h4v4M14 10v4h-4M6 14H2v-4"/></svg>`;
const COLLAPSE_MARK = `<svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.4" aria-hidden="true"><path d="M6 2v4H2M14 6h-4V2M10 14v-4h4M2 10h4v4"/></svg>`;
const LINE_MARK = `<svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.4" aria-hidden="true"><path d="M1 11l4-5 3 3 3-5 4 4"/></svg>`;

function railMarkup(): string {
  const style = CHART_STYLES.find((item) => item.id === state.chartStyle) ?? CHART_STYLES[0]!;
  const line = state.chartStyle === "line";
  const lineTool = tools.drawTool === "trend" || tools.drawTool === "arrow" || tools.drawTool === "vertical";
  const canUndo = drawings().length > 0 || tools.drawStart !== null;
  const button = (id: string, text: string, extra = "") =>
    `<button type="button" id="${id}" class="rail-button" ${extra}>${text}</button>`;
  return [
    button("rail-focus", CROSSHAIR, pressed(!tools.drawTool && !state.measuring)),
    `<button type="button" class="rail-button" data-chart-style="candles" aria-haspopup="menu" aria-expanded="false" aria-label="${esc(localizeUI`Вид графика · ${style.name}`)}" ${pressed(!line)}>${icon("chart", 16)}<span aria-hidden="true">›</span></button>`,
    `<button type="button" class="rail-button" data-chart-style="line" ${pressed(line)}>${LINE_MARK}</button>`,
    `<span class="rail-separator" aria-hidden="true"></span>`,
    button("rail-level", "─", pressed(tools.drawTool === "level")),
    button(
      "rail-trend",
      "╱",
      `${pressed(lineTool)} aria-haspopup="menu" aria-expanded="false" aria-label="${esc(localizeUI("Линия тренда · выбери две точки"))}"`,
    ),
    button("rail-magnet", "∩", pressed(tools.magnet)),
    button("rail-hide", "◉", pressed(tools.hideDrawings)),
    button("rail-undo", "↶", canUndo ? "" : "disabled"),
    button("rail-date", "↦"),
    `<span class="rail-separator" aria-hidden="true"></span>`,
    button("rail-note", icon("edit", 16)),
    `<button type="button" id="rail-expand" class="rail-button rail-bottom" ${pressed(state.expandedChart)}>${state.expandedChart ? COLLAPSE_MARK : EXPAND_MARK}</button>`,
  ].join("");
}

function on(id: string, handler: () => void): void {
  document.getElementById(id)?.addEventListener("click", handler);
}

function undoButton(): void {
  if (tools.drawStart) {
    tools.drawStart = null;
    return render();
  }
  if (drawings().length === 0) return;
  snapshot();
  drawings().pop();
  render();
}

/** Ctrl+Z: a pending first point goes, else the last snapshot of this graph comes back. */
export function undoToolAction(): void {
  if (tools.drawStart) {
    tools.drawStart = null;
    drawChart();
    return;
  }
  const last = history().takeLast();
  if (!last) return;
  drawingsByGraph.set(graphId(), last.items);
  tools.magnet = last.magnet;
  tools.hideDrawings = last.hideDrawings;
  endTool();
  render();
}

function toggleMeasuring(): void {
  endTool();
  state.measuring = state.measuring ? null : { start: null, end: null };
  render();
}

/** The go-to-date dialog: the chart moves to the chosen day, keeping its time frame and zoom. */
export function goToDate(): void {
  const today = localDate();
  const dialog = modal(
    localizeUI`<h2>Перейти к дате</h2><p class="muted">Перемести график к нужному дню, сохранив длительность свечи.</p>
<form id="goto-date-form" novalidate><label class="field">Дата <input type="date" name="date" min="1900-01-01" max="${today}" value="${esc(noteDay())}" required></label>
<p class="form-error" role="alert" hidden></p><div class="modal-actions"><button type="submit" class="primary-button">Перейти</button></div></form>`,
  );
  const form = dialog.querySelector<HTMLFormElement>("#goto-date-form")!;
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    const value = String(new FormData(form).get("date") ?? "");
    if (!validDate(value) || value < "1900-01-01" || value > localDate()) {
      const error = form.querySelector<HTMLElement>(".form-error")!;
      error.textContent = localizeUI("Некорректная дата");
      error.hidden = false;
      return;
    }
    state.measuring = null;
    tools.drawStart = null;
    closeModal();
    focusDay(value);
  });
}

/** The note button names the day it opens: the one last chosen on this graph. */
function refreshNoteHelp(): void {
  setHelp(
    document.querySelector("#rail-note"),
    localizeUI`Название и заметка · ${fullDate(noteDay())}`,
    NOTE_HELP,
  );
}

/** Help tips of the rail and the chart's controls, from the table in chart-help.ts. */
export function bindChartHelp(): void {
  const switches: Record<HelpSwitch, boolean> = {
    drawingsHidden: tools.hideDrawings,
    chartExpanded: state.expandedChart,
    initialZero: state.journal?.settings.initial === 0,
  };
  const pick = (text: ChartHelp["text"], on: boolean) => (typeof text === "string" ? text : text[on ? 1 : 0]);
  for (const entry of CHART_HELP) {
    const on = entry.switch !== undefined && switches[entry.switch];
    setHelp(document.querySelector(entry.selector), pick(entry.title, on), pick(entry.text, on));
  }
  for (const button of document.querySelectorAll<HTMLElement>("[data-average]")) {
    setHelp(button, localizeUI`Средняя за ${button.dataset.average ?? ""} свечей`, AVERAGE_HELP);
  }
  for (const button of document.querySelectorAll<HTMLElement>("[data-interval]")) {
    const frame = TIMEFRAMES.find((item) => String(item.minutes) === button.dataset.interval);
    if (frame) setHelp(button, localizeUI`Одна свеча — ${frame.description}`, INTERVAL_HELP);
  }
  refreshNoteHelp();
  // The style button names the current style instead of a tip.
  document.querySelector('[data-chart-style="candles"]')?.removeAttribute("title");
}

// Every render rebuilds the rail: a short chart scrolls it, and a tool chosen further down must not
// jump the buttons back under the pointer.
let railScroll = 0;

function keepRailScroll(rail: Element): void {
  // A fresh rail is at the top already; setting it anyway would lay the whole page out before the
  // first chart is on screen.
  if (railScroll !== 0) rail.scrollTop = railScroll;
  rail.addEventListener("scroll", () => (railScroll = rail.scrollTop), { passive: true });
}

/** Binds the rail after the chart is drawn. */
export function bindTerminalTools(): void {
  const rail = document.querySelector(".chart-rail");
  if (!rail) return;
  rail.setAttribute("role", "toolbar");
  rail.setAttribute("aria-orientation", "vertical");
  rail.setAttribute("aria-label", localizeUI("Инструменты графика"));
  rail.innerHTML = railMarkup();
  keepRailScroll(rail);
  document
    .querySelector(".analysis-tools")
    ?.insertAdjacentHTML(
      "beforeend",
      `<button type="button" id="measure-tool" ${pressed(state.measuring !== null)}>${esc(localizeUI("↔ Измерить"))}</button>`,
    );
  on("rail-focus", () => {
    endTool();
    state.measuring = null;
    render();
    document.getElementById("chart")?.focus();
  });
  bindMenuButton(document.querySelector('[data-chart-style="candles"]'), (focusFirst) =>
    openStyleMenu(document.querySelector('[data-chart-style="candles"]')!, focusFirst),
  );
  document.querySelector('[data-chart-style="line"]')?.addEventListener("click", () => {
    state.chartStyle = "line";
    render();
  });
  on("rail-level", () => chooseTool(tools.drawTool === "level" ? null : "level"));
  bindMenuButton(document.getElementById("rail-trend"), (focusFirst) =>
    openDrawingMenu(document.getElementById("rail-trend")!, focusFirst),
  );
  on("rail-magnet", () => {
    snapshot();
    tools.magnet = !tools.magnet;
    render();
  });
  on("rail-hide", () => {
    snapshot();
    tools.hideDrawings = !tools.hideDrawings;
    render();
  });
  on("rail-undo", undoButton);
  on("rail-date", goToDate);
  on("rail-note", () => shell().actions.openDayForm(noteDay()));
  on("rail-expand", () => {
    state.expandedChart = !state.expandedChart;
    render();
  });
  on("measure-tool", toggleMeasuring);
  bindChartHelp();
  drawToolLayers(currentFrame());
}

function escapeChart(): void {
  closeMenu();
  clearFocus();
  const hadTool = tools.drawTool !== null;
  endTool();
  state.measuring = null;
  if (hadTool) render();
  else drawToolLayers(currentFrame());
  const button = document.getElementById("measure-tool");
  button?.setAttribute("aria-pressed", "false");
}

function pointerDown(event: PointerEvent): void {
  const target = event.target instanceof Element ? event.target : null;
  if (openMenu && !openMenu.menu.contains(target) && !openMenu.button.contains(target)) closeMenu();
  if (!target?.closest("#chart")) clearFocus();
}

export interface ChartToolsPart extends ShellPart<
  "undoChartTool" | "escapeChart" | "pointerDown" | "cancelDrawing"
> {
  /** Plain presses on the plot while a tool is active. */
  press: ToolPress;
  /** Draws the drawings and the measurement over a new frame. */
  frameDrawn(frame: Frame): void;
  bind(): void;
  /** A day was chosen: the note button's tip names it. */
  dayChosen(): void;
}

export function createChartTools(): ChartToolsPart {
  return {
    press: toolPress,
    frameDrawn: drawToolLayers,
    bind: bindTerminalTools,
    dayChosen: refreshNoteHelp,
    actions: { undoChartTool: undoToolAction, escapeChart, pointerDown, cancelDrawing: endTool },
    teardown: () => closeMenu(),
  };
}
