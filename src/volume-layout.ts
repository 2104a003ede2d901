// The remembered height of the volume area, bounded so the price plot always keeps its room.

export const DEFAULT_VOLUME_PANEL_HEIGHT = 100;
export const MIN_VOLUME_PANEL_HEIGHT = 56;
export const MAX_VOLUME_PANEL_HEIGHT = 280;
export const VOLUME_PANEL_KEY = "kivo-volume-panel-height";

const SMALLEST_PRICE_PLOT = 120;
const CHART_CHROME = 72;

type VolumeStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

function storage(): VolumeStorage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

function readPreference(): number {
  try {
    const stored = Number(storage()?.getItem(VOLUME_PANEL_KEY) ?? NaN);
    return Number.isFinite(stored) && stored > 0 ? stored : DEFAULT_VOLUME_PANEL_HEIGHT;
  } catch {
    return DEFAULT_VOLUME_PANEL_HEIGHT;
  }
}

let preference = readPreference();

export function volumePanelBounds(chartHeight: number): { min: number; max: number } {
  const room = Math.floor(chartHeight - CHART_CHROME - SMALLEST_PRICE_PLOT);
  return {
    min: MIN_VOLUME_PANEL_HEIGHT,
    max: Math.max(MIN_VOLUME_PANEL_HEIGHT, Math.min(MAX_VOLUME_PANEL_HEIGHT, room)),
  };
}

function clampToBounds(height: number, chartHeight: number): number {
  const { min, max } = volumePanelBounds(chartHeight);
  return Math.min(max, Math.max(min, height));
}

export function getVolumePanelHeight(chartHeight: number): number {
  return clampToBounds(preference, chartHeight);
}

export function setVolumePanelHeight(height: number, chartHeight: number): number {
  preference = Math.round(clampToBounds(height, chartHeight));
  return preference;
}

export function saveVolumePanelHeight(): void {
  try {
    storage()?.setItem(VOLUME_PANEL_KEY, String(preference));
  } catch {
    // The in-memory preference stays in force.
  }
}

export function resetVolumePanelHeight(): number {
  preference = DEFAULT_VOLUME_PANEL_HEIGHT;
  try {
    storage()?.removeItem(VOLUME_PANEL_KEY);
  } catch {
    // The in-memory preference stays in force.
  }
  return preference;
}
