// What the frame hands to the screens that live inside it. Each screen's module fills in its
// entries; until it does, a small placeholder keeps the frame usable.
import { localDate } from "../domain.js";
import { localizeUI } from "../i18n.js";
import { esc, fmt, fullDate, signed } from "./format.js";
import type { SettingsTab } from "./settings-draft.js";
import { state } from "./state.js";

export interface Screens {
  /** Whole-page screens drawn into #app instead of the frame. */
  onboarding(root: HTMLElement): void;
  home(root: HTMLElement): void;
  /** Markup inside the frame's main, after the overview bar. */
  chartLayout(): string;
  /** The chart's own section inside the chart layout. */
  chartPanel(): string;
  journalLayout(): string;
  bindChart(): void;
  bindJournal(): void;
  /** Called before every render: panels, menus and observers of the last screen let go. */
  teardown(): void;
}

/** Operations that buttons, keys and the boot sequence reach; screens register their own. */
export interface ShellActions {
  openNewEvent?(date?: string): void;
  openEditEvent?(id: string): void;
  openDeleteEvent?(id: string): void;
  randomTestDay?(): void;
  quickMove?(direction: "up" | "down"): void;
  openCoinDialog?(welcome?: boolean): void;
  /** Opens the settings dialog, on `tab` when one is named ("application": startup and tray). */
  openSettings?(tab?: SettingsTab): void;
  openUpdates?(): void;
  exportJournal?(): unknown;
  importJournal?(): unknown;
  openBackups?(): unknown;
  startDemo?(): void;
  openFirstRun?(): void;
  undoChartTool?(): void;
  escapeChart?(): void;
  pointerDown?(event: PointerEvent): void;
  /** The day panel and ledger show the newly selected day. */
  refreshDayPanel?(): void;
  nextChartPhrase?(previous: string | null): string;
  readChartPreferences?(): void;
  startLiveTick?(): void;
  createSyncClient?(): void;
  /** Day journal: the day dialogs. */
  openDayForm?(date: string): void;
  openDayDetails?(date: string): void;
  /** The sync panel's markup and its wiring, for the settings dialog's data tab. */
  syncPanel?(): string;
  bindSyncPanel?(root: ParentNode): void;
  openTrash?(): void;
}

export const actions: ShellActions = {};

function placeholderPanel(title: string, body: string): string {
  return `<section class="placeholder-screen"><h2>${title}</h2>${body}</section>`;
}

function recentEvents(): string {
  const events = state.candles
    .flatMap((candle) => candle.events)
    .slice(-8)
    .reverse();
  if (!events.length) return localizeUI`<p class="muted">Событий пока нет</p>`;
  return `<ul class="event-list">${events
    .map(
      (event) =>
        `<li><span class="event-date">${esc(event.date)} ${esc(event.time)}</span> <span class="event-text" title="${esc(event.text)}">${esc(event.text)}</span> <span class="${event.delta >= 0 ? "positive" : "negative"}">${signed(event.delta)}</span></li>`,
    )
    .join("")}</ul>`;
}

export const screens: Screens = {
  onboarding(root) {
    root.innerHTML = placeholderPanel(
      localizeUI("Создай первый график"),
      localizeUI`<p class="muted">Экран первого запуска появится здесь.</p>`,
    );
  },
  home(root) {
    root.innerHTML = placeholderPanel(localizeUI("Графики"), "");
  },
  chartLayout() {
    const candle = state.candles.find((c) => c.date === state.selected);
    return localizeUI`<div class="chart-layout">${screens.chartPanel()}<aside class="day-panel ambient"><div class="panel-eyebrow">Выбранный день</div><h3>${esc(fullDate(state.selected || localDate()))}</h3><p class="muted">${candle ? fmt(candle.close) : "—"}</p></aside>
<section class="ledger ambient"><div class="panel-eyebrow">Лента</div>${recentEvents()}</section>
</div>`;
  },
  chartPanel() {
    return `<section class="chart-panel"><div class="chart-toolbar ambient"><span class="chart-title">${esc(state.journal?.settings.name ?? "")}</span></div><div id="chart" class="chart-area" role="img"></div><p id="selection-status" class="selection-status"></p></section>`;
  },
  journalLayout() {
    return localizeUI`<section class="journal-layout ambient"><div class="panel-eyebrow">Дневник</div>${recentEvents()}</section>`;
  },
  bindChart() {},
  bindJournal() {},
  teardown() {},
};
