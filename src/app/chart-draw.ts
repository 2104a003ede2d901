// The vector picture of one chart frame, as SVG markup: grids and labels, base and value lines,
// candles or lines, volume, averages and the value tag. Real bars give the numbers, display bars
// the shapes.
import { type ChartStyleId, type Geometry } from "../chart-view.js";
import { chartVolume, volumeTone, type VolumeColumn } from "../chart-volume.js";
import { timeLabelEvery } from "../chart-window.js";
import { MONTH_FRAME, YEAR_FRAME } from "../calendar-bars.js";
import { localizeUI } from "../i18n.js";
import type { Bar } from "../intraday.js";
import { dateText, esc, monthYear, shortDate } from "./format.js";

export interface FrameInput {
  geometry: Geometry;
  bars: readonly Bar[];
  visual: readonly Bar[];
  averages: ReadonlyMap<number, readonly (number | null)[]>;
  style: ChartStyleId;
  interval: number;
  dense: boolean;
  showVolume: boolean;
  /** The initial value when the base line is on and within the range, else null. */
  base: number | null;
  baselineLevel: number;
  axisText: (value: number) => string;
}

const CANDLE_STYLES: ReadonlySet<ChartStyleId> = new Set(["candles", "hollow", "heikin", "bars"]);
const LABEL_CLEARANCE = 22;

const r = (n: number): string => String(Math.round(n * 100) / 100);

function isActive(bar: Bar): boolean {
  return bar.recorded || bar.synthetic === true;
}

export function isCandleStyle(style: ChartStyleId): boolean {
  return CANDLE_STYLES.has(style);
}

function toneOf(change: number): "up" | "down" | "muted" {
  return change > 0 ? "up" : change < 0 ? "down" : "muted";
}

/** A bar's colour: its own change, or in the hollow style the change from the previous close. */
export function candleTone(visual: readonly Bar[], i: number, style: ChartStyleId): "up" | "down" | "muted" {
  const bar = visual[i]!;
  if (style !== "hollow") return toneOf(bar.close - bar.open);
  return toneOf(bar.close - (visual[i - 1]?.close ?? bar.open));
}

/** The label under a bar of the time axis. */
export function timeLabel(bar: Bar, first: Bar, last: Bar, interval: number): string {
  if (bar.from !== undefined) {
    const sameDay = first.date === last.date;
    return sameDay ? (bar.time ?? "") : `${shortDate(bar.date)} ${bar.time ?? ""}`;
  }
  if (interval >= YEAR_FRAME) return bar.date.slice(0, 4);
  if (interval >= MONTH_FRAME) return dateText(bar.date, { month: "short", year: "numeric" });
  const text = shortDate(bar.date);
  return first.date.slice(0, 4) === (last.endDate ?? last.date).slice(0, 4)
    ? text
    : `${text} ${bar.date.slice(0, 4)}`;
}

function priceGrid(input: FrameInput, lastY: number | null): string {
  const g = input.geometry;
  let out = "";
  for (let i = 0; i <= 5; i++) {
    const value = g.low + ((g.high - g.low) * i) / 5;
    const y = g.y(value);
    out += `<line class="grid-line" x1="${g.left}" x2="${r(g.width - g.right)}" y1="${r(y)}" y2="${r(y)}"/>`;
    if (lastY !== null && Math.abs(y - lastY) < LABEL_CLEARANCE) continue;
    out += `<text class="price-label" x="${r(g.width - g.right + 16)}" y="${r(y + 4)}">${esc(input.axisText(value))}</text>`;
  }
  return out;
}

/** An axis label: on the month frame the month alone, with its year where the year changes. */
function axisLabel(bar: Bar, previous: Bar | null, first: Bar, last: Bar, interval: number): string {
  const monthly = bar.from === undefined && interval >= MONTH_FRAME && interval < YEAR_FRAME;
  if (!monthly) return timeLabel(bar, first, last, interval);
  const sameYear = previous !== null && previous.date.slice(0, 4) === bar.date.slice(0, 4);
  return sameYear ? dateText(bar.date, { month: "short" }) : monthYear(bar.date, "short");
}

function timeGrid(input: FrameInput): string {
  const g = input.geometry;
  const { bars } = input;
  const first = bars[0];
  const last = bars.at(-1);
  if (!first || !last) return "";
  const every = timeLabelEvery(g.step);
  let out = "";
  let previous: Bar | null = null;
  let previousText = "";
  for (let i = 0; i < bars.length; i += every) {
    const x = g.x(i);
    if (x < g.left || x > g.width - g.right) continue;
    const labelX = Math.min(g.width - g.right - 58, Math.max(g.left + 58, x));
    out += `<line class="grid-line" x1="${r(x)}" x2="${r(x)}" y1="${g.top}" y2="${r(g.top + g.ph)}"/>`;
    const text = axisLabel(bars[i]!, previous, first, last, input.interval);
    previous = bars[i]!;
    // A label saying what the one before said tells nothing new.
    if (text === previousText) continue;
    previousText = text;
    out += `<text class="time-label" text-anchor="middle" x="${r(labelX)}" y="${r(g.height - 13)}">${esc(text)}</text>`;
  }
  return out;
}

function candleAttributes(bar: Bar, i: number, tone: string, focused: boolean): string {
  const soft = bar.from !== undefined && !bar.recorded && !focused;
  const colour = bar.close >= bar.open ? "var(--up)" : "var(--down)";
  return `class="${focused ? "focused-candle" : "chart-candle"}" data-candle-index="${i}" data-recorded="${bar.recorded}" data-synthetic="${bar.synthetic === true}" data-future="${bar.future === true}" data-tone="${tone}" style="--candle-color:${colour}" opacity="${soft ? 0.75 : 1}"`;
}

/** One bar's marks: a dash for an empty bar, an OHLC bar, or a wick and body. */
/** Where a candle's marks lie: its wick's ends, its body's top and height, the OHLC ticks' path. */
interface CandleShape {
  /** Rounded for the markup, as every coordinate it writes. */
  yHigh: string;
  yLow: string;
  top: number;
  height: number;
  hollow: boolean;
  ohlc: string;
}

function candleShape(input: FrameInput, i: number): CandleShape {
  const g = input.geometry;
  const bar = input.visual[i]!;
  const x = g.x(i);
  const yOpen = g.y(bar.open);
  const yClose = g.y(bar.close);
  const yHigh = r(g.y(bar.high));
  const yLow = r(g.y(bar.low));
  const half = g.bw / 2;
  return {
    yHigh,
    yLow,
    top: Math.min(yOpen, yClose),
    height: Math.max(2, Math.abs(yOpen - yClose)),
    hollow: input.style === "hollow" && bar.close >= bar.open,
    ohlc: `M${r(x)} ${yHigh}V${yLow}M${r(x - half)} ${r(yOpen)}H${r(x)}M${r(x)} ${r(yClose)}H${r(x + half)}`,
  };
}

export function candleMarkup(input: FrameInput, i: number, focused = false): string {
  const g = input.geometry;
  const bar = input.visual[i]!;
  const x = g.x(i);
  const tone = candleTone(input.visual, i, input.style);
  const colour = `var(--${tone})`;
  if (!isActive(bar)) {
    const half = Math.min(4, g.bw) / 2;
    const cls = focused ? "focused-candle" : "gap-candle";
    return `<g ${candleAttributes(bar, i, "muted", focused)}><line class="${cls}" data-future="${bar.future === true}" x1="${r(x - half)}" x2="${r(x + half)}" y1="${r(g.y(bar.close))}" y2="${r(g.y(bar.close))}" stroke="var(--muted)" stroke-width="1.5" opacity="${focused ? 1 : 0.3}"/></g>`;
  }
  if (!isCandleStyle(input.style)) {
    return `<g ${candleAttributes(bar, i, tone, focused)}><circle cx="${r(x)}" cy="${r(g.y(bar.close))}" r="4" fill="var(--accent)"/></g>`;
  }
  const shape = candleShape(input, i);
  if (input.style === "bars") {
    return `<g ${candleAttributes(bar, i, tone, focused)}><path class="ohlc-bar" d="${shape.ohlc}" stroke="${colour}" stroke-width="1.5" fill="none"/></g>`;
  }
  const fill = shape.hollow ? "var(--surface)" : colour;
  return `<g ${candleAttributes(bar, i, tone, focused)}><line class="candle-wick" x1="${r(x)}" x2="${r(x)}" y1="${shape.yHigh}" y2="${shape.yLow}" stroke="${colour}"/><rect class="candle-body" x="${r(x - g.bw / 2)}" y="${r(shape.top)}" width="${g.bw}" height="${r(shape.height)}" fill="${fill}" stroke="${colour}"/></g>`;
}

function netChange(bar: Bar): number {
  const live = bar.events.filter((event) => !event.deletedAt);
  const sum = live.reduce((total, event) => total + event.delta, 0);
  if (sum !== 0) return sum;
  let largest = 0;
  for (const event of live) if (Math.abs(event.delta) > Math.abs(largest)) largest = event.delta;
  return largest;
}

/** Soft lifts beside recorded bars: neighbours rise towards each bar's net change. */
function elevationMarkup(input: FrameInput, columns: readonly VolumeColumn[]): string {
  const g = input.geometry;
  const lifts = new Map<number, number>();
  const weights = [0.12, 0.055, 0.02];
  input.bars.forEach((bar, i) => {
    const volume = columns[i]!.value;
    const direction = Math.sign(netChange(bar));
    if (!bar.recorded || bar.events.length === 0 || volume === 0 || direction === 0) return;
    weights.forEach((weight, d) => {
      for (const j of [i - d - 1, i + d + 1]) {
        if (j < 0 || j >= input.bars.length) continue;
        const lift = volume * weight * direction;
        if (Math.abs(lift) > Math.abs(lifts.get(j) ?? 0)) lifts.set(j, lift);
      }
    });
  });
  if (lifts.size === 0) return "";
  const width = Math.max(2, Math.min(g.step * 1.15, g.bw * 1.7));
  // One path per direction: hundreds of separate blurred rectangles cost more than the picture.
  // The blur hides the 1-unit corner radius, so plain rectangles do.
  const paths = { up: "", down: "" };
  for (const [j, lift] of lifts) {
    const close = input.visual[j]!.close;
    const y1 = g.y(close);
    const y2 = g.y(close + lift);
    const rect = `M${r(g.x(j) - width / 2)} ${r(Math.min(y1, y2))}h${r(width)}v${r(Math.abs(y2 - y1))}h${r(-width)}Z`;
    paths[lift > 0 ? "up" : "down"] += rect;
  }
  const fill = (tone: "up" | "down") =>
    paths[tone] ? `<path d="${paths[tone]}" fill="var(--${tone})"/>` : "";
  return `<g class="candle-elevation" clip-path="url(#price-plot)" pointer-events="none" opacity="0.16" filter="url(#elevation-blur)">${fill("up")}${fill("down")}</g>`;
}

function linePath(input: FrameInput): string {
  const g = input.geometry;
  return input.visual.map((bar, i) => `${i ? "L" : "M"}${r(g.x(i))} ${r(g.y(bar.close))}`).join("");
}

function lineStyleMarkup(input: FrameInput): string {
  const g = input.geometry;
  const path = linePath(input);
  if (!path) return "";
  const lastX = r(g.x(input.visual.length - 1));
  const firstX = r(g.x(0));
  if (input.style === "line") {
    const bottom = r(g.top + g.ph);
    return `<path class="line-area" d="${path}L${lastX} ${bottom}L${firstX} ${bottom}Z" fill="var(--accent)" opacity="0.04"/><path class="chart-line" d="${path}" fill="none" stroke="var(--accent)" stroke-width="1.8" stroke-linejoin="round"/>`;
  }
  const yb = r(baselineY(input));
  const area = `${path}L${lastX} ${yb}L${firstX} ${yb}Z`;
  const half = (clip: string, tone: string) =>
    `<g clip-path="url(#${clip})"><path d="${area}" fill="var(--${tone})" opacity="0.15"/><path class="chart-line" d="${path}" fill="none" stroke="var(--${tone})" stroke-width="2" stroke-linejoin="round"/></g>`;
  return half("baseline-above", "up") + half("baseline-below", "down");
}

function baselineY(input: FrameInput): number {
  const g = input.geometry;
  return g.top + g.ph * (1 - input.baselineLevel / 100);
}

function baselineGuide(input: FrameInput): string {
  if (input.style !== "baseline") return "";
  const g = input.geometry;
  const y = baselineY(input);
  const value = g.high - ((y - g.top) / g.ph) * (g.high - g.low);
  return `<line class="baseline-guide" x1="${g.left}" x2="${r(g.width - g.right)}" y1="${r(y)}" y2="${r(y)}"/><text class="baseline-label" x="${g.left + 8}" y="${r(y - 7)}">${esc(localizeUI`Опора ${input.axisText(value)}`)}</text>`;
}

function volumeMarkup(input: FrameInput, columns: readonly VolumeColumn[]): string {
  if (!input.showVolume) return "";
  const g = input.geometry;
  const tip = localizeUI(
    "Объём — сумма изменений по модулю. Фон и переходы между событиями декоративные, в оборот не входят.",
  );
  let out = `<g class="volume-layer"><title>${esc(tip)}</title><line class="volume-separator" x1="${g.left}" x2="${r(g.width - g.right)}" y1="${r(g.volumeTop)}" y2="${r(g.volumeTop)}"/><text class="volume-caption" x="${g.left + 6}" y="${r(g.volumeTop + 15)}">${esc(localizeUI("Объём"))}</text>`;
  if (!input.dense) {
    const width = 2 * Math.max(1, g.bw / 2);
    const paths = new Map<string, string>();
    columns.forEach((column, i) => {
      const bar = input.bars[i]!;
      const key = `${volumeTone(column.value, bar.close - bar.open)} ${column.decorative ? 0.12 : 0.48}`;
      const rect = `M${r(g.x(i) - width / 2)} ${r(g.volumeBase - column.height)}h${r(width)}v${r(column.height)}h${r(-width)}Z`;
      paths.set(key, (paths.get(key) ?? "") + rect);
    });
    // One path per tone and opacity: the columns never overlap, so one path draws them the same.
    for (const [key, d] of paths) {
      const [tone, opacity] = key.split(" ");
      out += `<path class="volume-columns" data-tone="${tone}" d="${d}" fill="var(--${tone})" opacity="${opacity}"/>`;
    }
  }
  return `${out}</g>`;
}

function averagesMarkup(input: FrameInput): string {
  const g = input.geometry;
  let out = "";
  for (const [period, values] of input.averages) {
    const points: string[] = [];
    values.forEach((value, i) => {
      if (value !== null) points.push(`${r(g.x(i))},${r(g.y(value))}`);
    });
    if (points.length) {
      out += `<polyline class="average-line" data-period="${period}" points="${points.join(" ")}" fill="none" stroke="var(--ma-${period})" stroke-width="1.6"/>`;
    }
  }
  return out ? `<g class="averages" clip-path="url(#price-plot)">${out}</g>` : "";
}

function valueTag(input: FrameInput, last: Bar): string {
  const g = input.geometry;
  const y = g.y(last.close);
  const x = g.width - g.right + 5;
  return `<g class="value-tag"><rect x="${r(x)}" y="${r(y - 13)}" width="70" height="26" rx="4"/><text x="${r(x + 35)}" y="${r(y + 4)}" text-anchor="middle">${esc(input.axisText(last.close))}</text></g>`;
}

function definitions(input: FrameInput): string {
  const g = input.geometry;
  const yb = baselineY(input);
  const plot = (id: string, y: number, height: number) =>
    `<clipPath id="${id}"><rect x="${g.left}" y="${r(y)}" width="${r(g.pw)}" height="${r(Math.max(0, height))}"/></clipPath>`;
  return `<defs>${plot("price-plot", g.top, g.ph)}${plot("baseline-above", g.top, yb - g.top)}${plot("baseline-below", yb, g.top + g.ph - yb)}<filter id="elevation-blur"><feGaussianBlur stdDeviation="1.6"/></filter></defs>`;
}

/** The marks of many bars that share one look, drawn as one path each. */
interface MarkGroup {
  wicks: string;
  bodies: string;
}

function groupOf(groups: Map<string, MarkGroup>, key: string): MarkGroup {
  let group = groups.get(key);
  if (!group) groups.set(key, (group = { wicks: "", bodies: "" }));
  return group;
}

/** Opacity of a bar's marks: softer for a minute bar with nothing recorded. */
function barOpacity(bar: Bar): number {
  return bar.from !== undefined && !bar.recorded ? 0.75 : 1;
}

/**
 * All bars but one in a few paths: one per look (tone, fill, opacity) for the wicks and one for
 * the bodies, since a node per bar costs the browser more than drawing it. Each look's wicks come
 * before its bodies, so a hollow body covers its wick as before.
 */
function candlePaths(input: FrameInput, apart: number): string {
  const g = input.geometry;
  const groups = new Map<string, MarkGroup>();
  const gaps = new Map<number, string>();
  const half = g.bw / 2;
  for (let i = 0; i < input.visual.length; i++) {
    if (i === apart) continue;
    const bar = input.visual[i]!;
    const x = g.x(i);
    const opacity = barOpacity(bar);
    if (!isActive(bar)) {
      const dash = Math.min(4, g.bw) / 2;
      const y = r(g.y(bar.close));
      gaps.set(opacity, (gaps.get(opacity) ?? "") + `M${r(x - dash)} ${y}H${r(x + dash)}`);
      continue;
    }
    const tone = candleTone(input.visual, i, input.style);
    const shape = candleShape(input, i);
    if (input.style === "bars") {
      groupOf(groups, `${tone} none ${opacity}`).wicks += shape.ohlc;
      continue;
    }
    const group = groupOf(groups, `${tone} ${shape.hollow ? "var(--surface)" : `var(--${tone})`} ${opacity}`);
    group.wicks += `M${r(x)} ${shape.yHigh}V${shape.yLow}`;
    group.bodies += `M${r(x - half)} ${r(shape.top)}h${g.bw}v${r(shape.height)}h${-g.bw}Z`;
  }
  let out = "";
  for (const [key, group] of groups) {
    const [tone, fill, opacity] = key.split(" ");
    const colour = `var(--${tone})`;
    const marks =
      input.style === "bars"
        ? `<path class="ohlc-bars" data-tone="${tone}" d="${group.wicks}" stroke="${colour}" stroke-width="1.5" fill="none"/>`
        : `<path class="candle-wicks" data-tone="${tone}" d="${group.wicks}" stroke="${colour}" fill="none"/><path class="candle-bodies" data-tone="${tone}" d="${group.bodies}" fill="${fill}" stroke="${colour}"/>`;
    out += opacity === "1" ? marks : `<g opacity="${opacity}">${marks}</g>`;
  }
  for (const [opacity, d] of gaps) {
    out += `<path class="gap-candles" data-tone="muted" d="${d}" stroke="var(--muted)" stroke-width="1.5" fill="none" opacity="${Math.round(opacity * 300) / 1000}"/>`;
  }
  return out;
}

function bodyMarkup(input: FrameInput, apart: number): string {
  if (!isCandleStyle(input.style)) return lineStyleMarkup(input);
  if (input.dense) return "";
  const alone = apart >= 0 && apart < input.visual.length ? candleMarkup(input, apart) : "";
  return candlePaths(input, apart) + alone;
}

/**
 * The whole vector picture of a frame with bars; the bar at `apart` (one about to play its
 * impulse) is drawn on its own, so that it can be hidden while the impulse plays.
 */
export function frameMarkup(input: FrameInput, apart = -1): string {
  const g = input.geometry;
  const last = input.bars.at(-1)!;
  const lastY = g.y(last.close);
  const base =
    input.base === null
      ? ""
      : `<line class="base-line" x1="${g.left}" x2="${r(g.width - g.right)}" y1="${r(g.y(input.base))}" y2="${r(g.y(input.base))}"/>`;
  const current = `<line class="current-line" x1="${g.left}" x2="${r(g.width - g.right)}" y1="${r(lastY)}" y2="${r(lastY)}"/>`;
  const lifted = input.style === "candles" && !input.dense;
  // The volume columns, once: the volume panel and the lifts beside recorded bars both use them.
  const columns =
    lifted || (input.showVolume && !input.dense)
      ? chartVolume(input.bars, Math.max(16, g.volumePanelHeight - 30))
      : [];
  const elevation = lifted ? elevationMarkup(input, columns) : "";
  return [
    definitions(input),
    `<g class="chart-muted">${priceGrid(input, lastY)}${timeGrid(input)}</g>`,
    base,
    current,
    baselineGuide(input),
    elevation,
    `<g class="chart-body" clip-path="url(#price-plot)">${bodyMarkup(input, apart)}</g>`,
    volumeMarkup(input, columns),
    averagesMarkup(input),
    valueTag(input, last),
    `<g id="drawing-layer"></g><g id="focus-candle"></g><g id="measure-layer"></g>`,
  ].join("");
}
