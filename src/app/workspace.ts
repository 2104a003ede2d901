// The chart workspace: the chart, the day panel and the ledger strip with the separators that
// size them (by pointer, touch and keys), remembered in local storage, and the day journal's screens
// and actions.
import {
  PANEL_LAYOUT_KEY,
  draggedLayout,
  keyedLayout,
  panelBounds,
  parsePanelLayout,
  restoredLayout,
  shownLayout,
  type PanelBounds,
  type PanelLayout,
  type Resizer,
} from "../panel-layout.js";
import { localizeUI } from "../i18n.js";
import { setHelp } from "../tool-help.js";
import { dayForm, openDayDetails } from "./day-dialog.js";
import { chooseDay, renderDay } from "./day-panel.js";
import { bindJournal, journalLayout } from "./journal-view.js";
import { bindLedgerHead, ledgerHeadMarkup, renderLedger } from "./ledger.js";
import type { Screens, ShellPart } from "./screens.js";
import { starterBanner } from "./starter-banner.js";
import { readStoredJson, writeStored } from "./storage.js";
import { state } from "./state.js";

const RESIZER_HELP =
  "Перетяни границу вверх или вниз. Двойной щелчок или Home — исходный размер; стрелки — изменение с клавиатуры.";

function readLayout(): PanelLayout {
  return parsePanelLayout(readStoredJson(PANEL_LAYOUT_KEY));
}

function storeLayout(layout: PanelLayout): void {
  writeStored(PANEL_LAYOUT_KEY, JSON.stringify(layout));
}

/** The toggle names where the strip goes when pressed. */
function toggleCaption(above: boolean): { text: string; label: string } {
  return above
    ? { text: localizeUI("↓ Снизу"), label: localizeUI("Переместить ленту под график") }
    : { text: localizeUI("↑ Сверху"), label: localizeUI("Переместить ленту над графиком") };
}

function positionToggle(above: boolean): string {
  const { text, label } = toggleCaption(above);
  return `<button type="button" id="ledger-position" class="ghost-button" title="${label}" aria-description="${label}">${text}</button>`;
}

function chartLayout(): string {
  const above = readLayout().above;
  return localizeUI`<div class="chart-layout" id="chart-workspace" data-strip="${above ? "above" : "below"}">${chartPanel.markup()}
<div id="panel-resizer" class="panel-resizer" role="separator" aria-orientation="horizontal" tabindex="0"><span id="panel-corner" class="panel-corner" title="Перетащи, чтобы изменить ленту и панель дня"></span></div>
<section class="ledger ambient" aria-label="Лента">${ledgerHeadMarkup(positionToggle(above))}${starterBanner()}<div id="activity-content" class="activity-content"></div></section>
<div id="side-resizer" class="side-resizer" role="separator" aria-orientation="vertical" tabindex="0" aria-label="Изменить ширину панели дня" title="Перетащи, чтобы изменить ширину панели дня; двойной щелчок — ширина по умолчанию"></div>
<aside id="day-panel" class="day-panel ambient" aria-label="Выбранный день"></aside></div>`;
}

// --- Sizing -------------------------------------------------------------------------------------

interface Drag {
  pointer: number;
  resizer: Resizer;
  x: number;
  y: number;
  live: PanelLayout;
}

function publish(workspace: HTMLElement, stored: PanelLayout, bounds: PanelBounds): void {
  const shown = shownLayout(stored, bounds);
  workspace.style.setProperty("--activity-height", `${shown.height}px`);
  workspace.style.setProperty("--day-width", `${shown.sideWidth}px`);
  workspace.dataset.strip = shown.above ? "above" : "below";
  const strip = workspace.querySelector("#panel-resizer");
  strip?.setAttribute("aria-valuenow", String(Math.round(shown.height)));
  strip?.setAttribute("aria-valuemin", String(bounds.minHeight));
  strip?.setAttribute("aria-valuemax", String(bounds.maxHeight));
  const side = workspace.querySelector("#side-resizer");
  side?.setAttribute("aria-valuenow", String(Math.round(shown.sideWidth)));
  side?.setAttribute("aria-valuemin", String(bounds.minWidth));
  side?.setAttribute("aria-valuemax", String(bounds.maxWidth));
}

/** Binds the workspace resizers; the returned operation stops following the workspace's size. */
export function bindPanelLayout(workspace: HTMLElement): () => void {
  let stored = readLayout();
  let drag: Drag | null = null;
  const bounds = () => panelBounds(workspace.clientWidth, workspace.clientHeight);
  const show = (layout: PanelLayout) => publish(workspace, layout, bounds());
  const keep = (layout: PanelLayout) => {
    stored = layout;
    storeLayout(stored);
    show(stored);
  };

  const strip = workspace.querySelector<HTMLElement>("#panel-resizer");
  setHelp(strip, "Размер ленты и графика", RESIZER_HELP);
  const side = workspace.querySelector<HTMLElement>("#side-resizer");
  const toggle = workspace.querySelector<HTMLElement>("#ledger-position");

  const start = (resizer: Resizer) => (event: PointerEvent) => {
    if (event.button !== 0 || drag) return;
    event.preventDefault();
    event.stopPropagation();
    const handle = event.currentTarget as HTMLElement;
    handle.setPointerCapture(event.pointerId);
    drag = { pointer: event.pointerId, resizer, x: event.clientX, y: event.clientY, live: stored };
    workspace.classList.add("resizing");
  };
  const move = (event: PointerEvent) => {
    if (!drag || event.pointerId !== drag.pointer) return;
    drag.live = draggedLayout(stored, drag.resizer, event.clientX - drag.x, event.clientY - drag.y, bounds());
    show(drag.live);
  };
  const finish = (commitDrag: boolean) => (event: PointerEvent) => {
    if (!drag || event.pointerId !== drag.pointer) return;
    const live = drag.live;
    drag = null;
    workspace.classList.remove("resizing");
    if (commitDrag) keep(live);
    else show(stored);
  };
  for (const [handle, resizer] of [
    [strip, "strip"],
    [side, "side"],
    [workspace.querySelector<HTMLElement>("#panel-corner"), "corner"],
  ] as const) {
    if (!handle) continue;
    handle.addEventListener("pointerdown", start(resizer));
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", finish(true));
    handle.addEventListener("pointercancel", finish(false));
  }
  for (const [handle, resizer] of [
    [strip, "strip"],
    [side, "side"],
  ] as const) {
    handle?.addEventListener("keydown", (event) => {
      const next = keyedLayout(stored, resizer, event.key, bounds());
      if (!next) return;
      event.preventDefault();
      keep(next);
    });
    handle?.addEventListener("dblclick", (event) => {
      if ((event.target as Element).closest("#panel-corner") && resizer === "strip") return;
      keep(restoredLayout(stored, resizer));
    });
  }
  toggle?.addEventListener("click", () => {
    keep({ ...stored, above: !stored.above });
    const { text, label } = toggleCaption(stored.above);
    toggle.textContent = text;
    toggle.title = label;
    toggle.setAttribute("aria-description", label);
  });

  show(stored);
  const observer =
    typeof ResizeObserver === "function" ? new ResizeObserver(() => show(drag?.live ?? stored)) : null;
  observer?.observe(workspace);
  return () => observer?.disconnect();
}

// --- The workspace part --------------------------------------------------------------------------

let disposeLayout: (() => void) | null = null;

function releaseLayout(): void {
  disposeLayout?.();
  disposeLayout = null;
}

function bindDayWorkspace(): void {
  renderDay();
  bindLedgerHead();
  renderLedger();
  const workspace = document.getElementById("chart-workspace");
  if (workspace) disposeLayout = bindPanelLayout(workspace);
}

function refreshDayViews(): void {
  renderDay();
  renderLedger();
  chartPanel.dayChosen();
}

/** The chart panel the workspace holds: its markup and its binding. */
export interface WorkspaceChart {
  markup(): string;
  bind(): void;
  /** The chosen day changed: the chart's controls that name it follow. */
  dayChosen(): void;
  /** The chart drawn again in its place. */
  draw(): void;
}

export interface WorkspacePart extends ShellPart<
  "openDayForm" | "openDayDetails" | "refreshDayViews" | "refreshDayPanel"
> {
  screens: Pick<Screens, "chartLayout" | "bindChart" | "journalLayout" | "bindJournal" | "redrawChart">;
}

let chartPanel: WorkspaceChart = {
  markup: () => "",
  bind: () => undefined,
  dayChosen: () => undefined,
  draw: () => undefined,
};

/** The chart and journal screens: the chart panel beside the day panel and the ledger strip. */
export function createWorkspace(chart: WorkspaceChart): WorkspacePart {
  chartPanel = chart;
  return {
    screens: {
      chartLayout,
      bindChart: () => {
        chart.bind();
        bindDayWorkspace();
      },
      journalLayout,
      bindJournal,
      redrawChart: () => {
        chart.draw();
        refreshDayViews();
      },
    },
    actions: {
      openDayForm: (date) => void dayForm(date),
      openDayDetails: (date) => void openDayDetails(date),
      refreshDayViews,
      // The chart picked a day: it becomes the note day too, as a choice in the day panel would.
      refreshDayPanel: () => {
        chooseDay(state.selected);
        refreshDayViews();
      },
    },
    teardown: releaseLayout,
  };
}
