// The screen shown when the interface cannot start: nothing else is drawn after it.
import { localizeUI } from "../i18n.js";
import { esc } from "./format.js";

export function fatalScreen(message: string): void {
  const root = document.getElementById("app");
  if (!root) return;
  root.innerHTML = localizeUI`<section class="fatal-screen" role="alert"><h1>Не удалось открыть дневник</h1><p>${esc(message)}</p></section>`;
}
