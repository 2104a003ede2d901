// Finds the `desktop` object: inside the desktop program the host's channel is present and the
// desktop bridge installs it; anywhere else the browser bridge keeps the library in the page's
// own database.
import { localizeUI } from "../i18n.js";
import type { DesktopApi } from "../desktop-api.js";

export async function obtainBridge(): Promise<DesktopApi> {
  const host = window.__kivoHost;
  if (!window.desktop && host) {
    const { startDesktopBridge } = await import("../norda-bridge.js");
    await startDesktopBridge({ host });
  }
  if (!window.desktop) {
    const { startMobileBridge } = await import("../mobile-bridge.js");
    await startMobileBridge();
  }
  if (!window.desktop) throw new Error(localizeUI("Запусти программу через её исполняемый файл."));
  return window.desktop;
}
