// The one-line notice at the bottom of the window.
import { localizeUI } from "../i18n.js";

export const TOAST_MS = 5000;
let hideTimer: ReturnType<typeof setTimeout> | undefined;

/** Shows the localised message for 5000 ms; a new toast replaces it and restarts the time. */
export function toast(message: unknown): void {
  const area = document.getElementById("toast");
  if (!area) return;
  area.textContent = localizeUI(String(message));
  area.classList.add("show");
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => area.classList.remove("show"), TOAST_MS);
}
