// Document-level keys and pointer presses shared by every screen.
import { openDialog } from "./modal.js";
import { shell } from "./screens.js";
import { state } from "./state.js";

function typingTarget(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement && (target.matches("input, textarea, select") || target.isContentEditable)
  );
}

function chartOnScreen(): boolean {
  return Boolean(state.journal) && state.view === "chart" && document.getElementById("chart") !== null;
}

function onKey(event: KeyboardEvent): void {
  const command = event.ctrlKey || event.metaKey;
  const key = event.key.toLowerCase();
  if (command && !event.shiftKey && (key === "z" || key === "я")) {
    if (chartOnScreen() && !openDialog() && !typingTarget(event.target)) {
      event.preventDefault();
      shell().actions.undoChartTool();
    }
    return;
  }
  if (event.key === "Escape") {
    shell().actions.escapeChart();
    return;
  }
  if (command && key === "n") {
    if (state.journal && !openDialog()) {
      event.preventDefault();
      shell().actions.openNewEvent();
    }
  }
}

export function bindGlobalKeys(): void {
  document.addEventListener("keydown", onKey);
  document.addEventListener("pointerdown", (event) => shell().actions.pointerDown(event));
}
