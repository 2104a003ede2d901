// What every graph screen shares: the bridge, a failure's message, and putting a graph on the chart.
import { localDate } from "../domain.js";
import { localizeUI } from "../i18n.js";
import type { DesktopApi } from "../desktop-api.js";
import { state } from "./state.js";
import { resetViewport } from "./viewport.js";
import { userMessage } from "../user-message.js";

export function bridge(): DesktopApi {
  if (!state.bridge) throw new Error(localizeUI("Хранилище недоступно"));
  return state.bridge;
}

/** Today selected and at the right edge, the chart view reset for `interval` and shown. */
export function showOnChart(interval: number): void {
  const today = localDate();
  state.selected = today;
  resetViewport(interval);
  state.view = "chart";
}

/** The error line of a dialog or form. */
export function showError(root: ParentNode, error: unknown): void {
  const line = root.querySelector(".form-error");
  if (line) line.textContent = userMessage(error);
}
