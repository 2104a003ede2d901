// The chart's hover card, pin and focus mode are dropped before anything else takes the screen.
import { localizeUI } from "../i18n.js";
import { shell } from "./screens.js";

export function clearFocus(): void {
  shell().actions.dropChartFocus();
  document.body.classList.remove("chart-focus");
  const status = document.getElementById("selection-status");
  if (status) status.textContent = localizeUI("Наведись на свечу · объём = сумма изменений по модулю");
}
