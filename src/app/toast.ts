// The one-line notice at the bottom of the window.
import { userMessage } from "../user-message.js";

export const TOAST_MS = 5000;
let hideTimer: ReturnType<typeof setTimeout> | undefined;

/** Shows the localised message for 5000 ms; a new toast replaces it and restarts the time. */
export function toast(message: unknown): void {
  const area = document.getElementById("toast");
  if (!area) return;
  area.textContent = userMessage(message);
  area.classList.add("show");
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => area.classList.remove("show"), TOAST_MS);
}
