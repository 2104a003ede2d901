// Dense frames on one canvas: bars merged per device-pixel column, strokes batched per colour,
// so thousands of bars cost a handful of paths and stay sharp on high-density screens.
import type { ChartStyleId, Geometry } from "../chart-view.js";
import { chartVolume, volumeTone } from "../chart-volume.js";
import type { Bar } from "../intraday.js";

export interface DenseInput {
  geometry: Geometry;
  bars: readonly Bar[];
  visual: readonly Bar[];
  style: ChartStyleId;
  showVolume: boolean;
  /** Candles go to the canvas only in candle styles. */
  candles: boolean;
  ratio: number;
  /** Colour tokens read before the frame wrote anything (see canvasColours). */
  colours: Record<string, string>;
}

interface Column {
  index: number;
  open: number;
  close: number;
  high: number;
  low: number;
  previousClose: number;
  active: boolean;
  soft: boolean;
}

interface VolumeSum {
  index: number;
  value: number;
  decorative: number;
  direction: number;
}

const FALLBACK_COLOURS: Record<string, string> = {
  up: "#19b77a",
  down: "#ed4968",
  muted: "#8290a0",
  surface: "#15171d",
};

/** The theme's colour tokens as the chart sees them. Read it before writing the frame: after a
 *  write the browser would work out the styles of the whole new picture just to answer. */
export function canvasColours(element: Element): Record<string, string> {
  const style = getComputedStyle(element);
  return Object.fromEntries(
    Object.entries(FALLBACK_COLOURS).map(([name, fallback]) => [
      name,
      style.getPropertyValue(`--${name}`).trim() || fallback,
    ]),
  );
}

/** Display bars merged per device-pixel column, left to right. */
export function mergeColumns(visual: readonly Bar[], geometry: Geometry, ratio: number): Column[] {
  const columns: Column[] = [];
  let current: Column | undefined;
  visual.forEach((bar, i) => {
    const index = Math.floor(geometry.x(i) * ratio);
    const active = bar.recorded || bar.synthetic === true;
    const soft = bar.from !== undefined && !bar.recorded;
    if (current === undefined || current.index !== index) {
      current = {
        index,
        open: bar.open,
        close: bar.close,
        high: bar.high,
        low: bar.low,
        previousClose: visual[i - 1]?.close ?? bar.open,
        active,
        soft,
      };
      columns.push(current);
      return;
    }
    current.close = bar.close;
    current.high = Math.max(current.high, bar.high);
    current.low = Math.min(current.low, bar.low);
    current.active ||= active;
    current.soft &&= soft;
  });
  return columns;
}

function columnTone(column: Column, style: ChartStyleId): "up" | "down" | "muted" {
  const change = column.close - (style === "hollow" ? column.previousClose : column.open);
  return change > 0 ? "up" : change < 0 ? "down" : "muted";
}

class Batches {
  private readonly paths = new Map<string, { colour: string; alpha: number; path: Path2D }>();

  path(colour: string, alpha: number): Path2D {
    const key = `${colour}|${alpha}`;
    let entry = this.paths.get(key);
    if (!entry) {
      entry = { colour, alpha, path: new Path2D() };
      this.paths.set(key, entry);
    }
    return entry.path;
  }

  stroke(context: CanvasRenderingContext2D, width: number): void {
    context.lineWidth = width;
    for (const { colour, alpha, path } of this.paths.values()) {
      context.globalAlpha = alpha;
      context.strokeStyle = colour;
      context.stroke(path);
    }
  }

  /** Filled with one colour and outlined in each batch's own. */
  outline(context: CanvasRenderingContext2D, width: number, fill: string): void {
    context.lineWidth = width;
    for (const { colour, alpha, path } of this.paths.values()) {
      context.globalAlpha = alpha;
      context.fillStyle = fill;
      context.fill(path);
      context.strokeStyle = colour;
      context.stroke(path);
    }
  }

  fill(context: CanvasRenderingContext2D): void {
    for (const { colour, alpha, path } of this.paths.values()) {
      context.globalAlpha = alpha;
      context.fillStyle = colour;
      context.fill(path);
    }
  }
}

function drawCandles(
  context: CanvasRenderingContext2D,
  input: DenseInput,
  colours: Record<string, string>,
): void {
  const { geometry: g, ratio, style } = input;
  const strokes = new Batches();
  const bodies = new Batches();
  const hollowBodies = new Batches();
  const pixel = 1 / ratio;
  const dashWidth = Math.min(4, Math.max(pixel, g.step * 0.8));
  const bodyWidth = Math.min(pixel, Math.max(0.55 / ratio, g.step * 0.82));
  for (const column of mergeColumns(input.visual, g, ratio)) {
    const centre = (column.index + 0.5) / ratio;
    if (!column.active) {
      const y = g.y(column.close);
      const path = strokes.path(colours.muted!, 0.3);
      path.moveTo(centre - dashWidth / 2, y);
      path.lineTo(centre + dashWidth / 2, y);
      continue;
    }
    const tone = columnTone(column, style);
    const colour = colours[tone]!;
    const alpha = column.soft ? 0.75 : 1;
    const path = strokes.path(colour, alpha);
    path.moveTo(centre, g.y(column.high));
    path.lineTo(centre, g.y(column.low));
    const yOpen = g.y(column.open);
    const yClose = g.y(column.close);
    if (style === "bars") {
      path.moveTo(centre - bodyWidth / 2, yOpen);
      path.lineTo(centre, yOpen);
      path.moveTo(centre, yClose);
      path.lineTo(centre + bodyWidth / 2, yClose);
      continue;
    }
    const top = Math.min(yOpen, yClose);
    const height = Math.max(2, Math.abs(yOpen - yClose));
    const hollow = style === "hollow" && tone === "up";
    (hollow ? hollowBodies : bodies).path(colour, alpha).rect(centre - bodyWidth / 2, top, bodyWidth, height);
  }
  strokes.stroke(context, pixel);
  bodies.fill(context);
  hollowBodies.outline(context, pixel, colours.surface!);
}

function volumeSums(input: DenseInput, maxHeight: number): VolumeSum[] {
  const { geometry: g, ratio } = input;
  const decorative = chartVolume(input.bars, maxHeight);
  const sums: VolumeSum[] = [];
  input.bars.forEach((bar, i) => {
    const index = Math.floor(g.x(i) * ratio);
    let sum = sums.at(-1);
    if (sum === undefined || sum.index !== index) {
      sum = { index, value: 0, decorative: 0, direction: 0 };
      sums.push(sum);
    }
    const column = decorative[i]!;
    sum.value += column.value;
    if (column.decorative) sum.decorative = Math.max(sum.decorative, column.height);
    if (bar.recorded) sum.direction += bar.close - bar.open;
  });
  return sums;
}

function drawVolume(
  context: CanvasRenderingContext2D,
  input: DenseInput,
  colours: Record<string, string>,
): void {
  const g = input.geometry;
  const maxHeight = Math.max(16, g.volumePanelHeight - 30);
  const sums = volumeSums(input, maxHeight);
  const peak = Math.max(0, ...sums.map((sum) => sum.value));
  const columns = new Batches();
  const width = 1 / input.ratio;
  const bottom = g.height - 38;
  for (const sum of sums) {
    const real = sum.value > 0 && peak > 0;
    const height = real ? (sum.value / peak) * maxHeight * 0.68 : sum.decorative;
    const colour = colours[volumeTone(sum.value, sum.direction)]!;
    const x = sum.index / input.ratio;
    columns.path(colour, real ? 0.48 : 0.12).rect(x, bottom - height, width, height);
  }
  columns.fill(context);
}

/** Sizes the canvas for the device pixel ratio and draws the dense layers; false when it cannot. */
export function drawDenseCanvas(canvas: HTMLCanvasElement, input: DenseInput): boolean {
  const g = input.geometry;
  canvas.width = Math.round(g.width * input.ratio);
  canvas.height = Math.round(g.height * input.ratio);
  const context = canvas.getContext("2d");
  if (!context) return false;
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, canvas.width, canvas.height);
  context.setTransform(input.ratio, 0, 0, input.ratio, 0, 0);
  const colours = input.colours;
  if (input.candles) {
    context.save();
    context.beginPath();
    context.rect(g.left, g.top, g.pw, g.ph);
    context.clip();
    drawCandles(context, input, colours);
    context.restore();
  }
  if (input.showVolume) drawVolume(context, input, colours);
  context.globalAlpha = 1;
  return true;
}
