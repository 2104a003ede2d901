// The chart's hover card, pin and focus mode are dropped before anything else takes the screen.
import { localizeUI } from "../i18n.js";

const clearers: (() => void)[] = [];

/** The chart panel registers what it must drop when focus is cleared. */
export function onClearFocus(clear: () => void): void {
  clearers.push(clear);
}

export function clearFocus(): void {
  for (const clear of clearers) clear();
  document.body.classList.remove("chart-focus");
  const status = document.getElementById("selection-status");
  if (status) status.textContent = localizeUI("Наведись на свечу · объём = сумма изменений по модулю");
}
