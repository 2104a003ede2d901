// Sizes of the chart workspace: the ledger strip's height, its side of the chart and the day
// panel's width. Pure rules only; the workspace module applies them to the page.

export const PANEL_LAYOUT_KEY = "tarvo-panel-layout";

export interface PanelLayout {
  /** Ledger strip height in px. */
  height: number;
  /** The strip sits above the chart instead of below it. */
  above: boolean;
  /** Day panel width in px. */
  sideWidth: number;
}

export const STRIP_HEIGHT = { min: 130, max: 420, initial: 220 } as const;
export const SIDE_WIDTH = { min: 240, max: 520, initial: 310 } as const;
/** The rest of the workspace keeps at least this much beside and above the panels. */
const RESERVED_HEIGHT = 365;
const RESERVED_WIDTH = 540;
export const KEY_STEP = 20;
/** Below this size the regions stack and the resizers are hidden. */
export const WIDE_WORKSPACE = { width: 1000, height: 720 } as const;

export type Resizer = "strip" | "side" | "corner";

export interface PanelBounds {
  minHeight: number;
  maxHeight: number;
  minWidth: number;
  maxWidth: number;
}

export function defaultPanelLayout(): PanelLayout {
  return { height: STRIP_HEIGHT.initial, above: false, sideWidth: SIDE_WIDTH.initial };
}

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

function storedSize(value: unknown, limits: { min: number; max: number; initial: number }): number {
  return typeof value === "number" && Number.isFinite(value)
    ? clamp(value, limits.min, limits.max)
    : limits.initial;
}

/** Whatever was stored, parsed or not: sizes clamped to their ranges, anything unreadable the default. */
export function parsePanelLayout(stored: unknown): PanelLayout {
  const record = typeof stored === "object" && stored !== null ? (stored as Record<string, unknown>) : {};
  return {
    height: storedSize(record.height, STRIP_HEIGHT),
    above: record.above === true,
    sideWidth: storedSize(record.sideWidth, SIDE_WIDTH),
  };
}

/** What a workspace of this size allows; a cramped one still keeps the smallest panels. */
export function panelBounds(workspaceWidth: number, workspaceHeight: number): PanelBounds {
  return {
    minHeight: STRIP_HEIGHT.min,
    maxHeight: Math.max(STRIP_HEIGHT.min, Math.min(STRIP_HEIGHT.max, workspaceHeight - RESERVED_HEIGHT)),
    minWidth: SIDE_WIDTH.min,
    maxWidth: Math.max(SIDE_WIDTH.min, Math.min(SIDE_WIDTH.max, workspaceWidth - RESERVED_WIDTH)),
  };
}

export function isWideWorkspace(width: number, height: number): boolean {
  return width >= WIDE_WORKSPACE.width && height >= WIDE_WORKSPACE.height;
}

/** The sizes on screen: the stored ones capped by the workspace; the stored layout keeps its own. */
export function shownLayout(layout: PanelLayout, bounds: PanelBounds): PanelLayout {
  return {
    height: clamp(layout.height, bounds.minHeight, bounds.maxHeight),
    above: layout.above,
    sideWidth: clamp(layout.sideWidth, bounds.minWidth, bounds.maxWidth),
  };
}

function withHeight(layout: PanelLayout, height: number, bounds: PanelBounds): PanelLayout {
  return { ...layout, height: clamp(height, bounds.minHeight, bounds.maxHeight) };
}

function withWidth(layout: PanelLayout, width: number, bounds: PanelBounds): PanelLayout {
  return { ...layout, sideWidth: clamp(width, bounds.minWidth, bounds.maxWidth) };
}

/**
 * A drag by dx, dy px from the layout stored when the button went down. The dragged sizes start
 * from what was shown and stay within the workspace; a size not dragged keeps its stored value.
 * The strip grows when its separator moves away from the strip's side; the day panel grows when
 * dragged left.
 */
export function draggedLayout(
  stored: PanelLayout,
  resizer: Resizer,
  dx: number,
  dy: number,
  bounds: PanelBounds,
): PanelLayout {
  const shown = shownLayout(stored, bounds);
  let next = stored;
  if (resizer !== "side") next = withHeight(next, shown.height + (stored.above ? dy : -dy), bounds);
  if (resizer !== "strip") next = withWidth(next, shown.sideWidth - dx, bounds);
  return next;
}

/** The layout after a key on a separator, or null when the key does nothing there. */
export function keyedLayout(
  stored: PanelLayout,
  resizer: "strip" | "side",
  key: string,
  bounds: PanelBounds,
): PanelLayout | null {
  const shown = shownLayout(stored, bounds);
  if (resizer === "strip") {
    const grow = stored.above ? -KEY_STEP : KEY_STEP;
    if (key === "ArrowUp") return withHeight(stored, shown.height + grow, bounds);
    if (key === "ArrowDown") return withHeight(stored, shown.height - grow, bounds);
    if (key === "Home") return { ...stored, height: STRIP_HEIGHT.initial };
    return null;
  }
  if (key === "ArrowLeft") return withWidth(stored, shown.sideWidth + KEY_STEP, bounds);
  if (key === "ArrowRight") return withWidth(stored, shown.sideWidth - KEY_STEP, bounds);
  if (key === "Home") return { ...stored, sideWidth: SIDE_WIDTH.initial };
  return null;
}

/** A double click restores the day width; on the strip's separator the strip height too. */
export function restoredLayout(stored: PanelLayout, resizer: "strip" | "side"): PanelLayout {
  const width = { ...stored, sideWidth: SIDE_WIDTH.initial };
  return resizer === "strip" ? { ...width, height: STRIP_HEIGHT.initial } : width;
}
