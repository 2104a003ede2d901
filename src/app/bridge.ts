// Finds the `desktop` object. Inside the desktop program the host's channel is present and the
// desktop bridge installs it; in a plain browser the browser bridge does.
import { localizeUI } from "../i18n.js";
import type { DesktopApi } from "./desktop-api.js";

export type BridgeLoader = () => Promise<unknown>;

const loaders: { desktop: BridgeLoader | null; browser: BridgeLoader | null } = {
  desktop: null,
  browser: null,
};

/** The bridge modules register how they are loaded; each installs window.desktop when it starts. */
export function registerBridgeLoaders(found: Partial<typeof loaders>): void {
  Object.assign(loaders, found);
}

export async function obtainBridge(): Promise<DesktopApi> {
  if (!window.desktop && window.__kivoHost && loaders.desktop) await loaders.desktop();
  if (!window.desktop && loaders.browser) await loaders.browser();
  if (!window.desktop) {
    throw new Error(localizeUI("Запусти программу через её исполняемый файл."));
  }
  return window.desktop;
}
