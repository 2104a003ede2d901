// One drawn chart frame: what the picture on screen shows, handed by the chart panel to the layers
// that work on it (hover, card, tools, summary). The panel keeps the frame on screen; nothing else.
import type { Geometry } from "../chart-view.js";
import type { Bar } from "../intraday.js";

export interface Frame {
  /** Real bars of the frame, and the display bars drawn for them, index for index. */
  readonly bars: readonly Bar[];
  readonly visual: readonly Bar[];
  readonly averages: ReadonlyMap<number, readonly (number | null)[]>;
  readonly geometry: Geometry;
}
