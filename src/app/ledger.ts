// The ledger under the chart: recent events, the selected day's quick note, favourite days and
// the week or month summary, each a tab of #activity-content.
import { recentEvents, type DatedEvent } from "../day-journal.js";
import { localDate, upsertDay, type LocalDate } from "../domain.js";
import { candlesOf } from "../journal-change.js";
import { localizeUI } from "../i18n.js";
import { periodBounds, shiftPeriodAnchor, summarizePeriod, type SummaryPeriod } from "../period-summary.js";
import { focusDay } from "./chart-panel.js";
import { commit } from "./commit.js";
import {
  changeMarkup,
  chooseDay,
  dayData,
  draftOf,
  dropDraft,
  keepDraft,
  renderDay,
  toggleFavoriteDay,
} from "./day-panel.js";
import { esc, fmt, fullDate, monthYear, shortDate } from "./format.js";
import { icon } from "./icons.js";
import { elementOf, observationsOf, render } from "./render.js";
import { shell } from "./screens.js";
import { state } from "./state.js";
import { userMessage } from "../user-message.js";

export type LedgerView = "events" | "notes" | "favorites" | "summary";

const TABS: readonly [LedgerView, string][] = [
  ["events", "Последние события"],
  ["notes", "Заметки дня"],
  ["favorites", "Избранное"],
  ["summary", "Сводка"],
];
const FAVORITE_STEP = 30;
const SUMMARY_NOTES = 4;
const NOTE_LIMIT = 12000;

function currentView(): LedgerView {
  const view = state.ledgerView;
  return TABS.some(([id]) => id === view) ? (view as LedgerView) : "events";
}

/** The tab row, the workspace's own controls and the journal link. */
export function ledgerHeadMarkup(controls: string): string {
  const tabs = TABS.map(
    ([id, label]) =>
      `<button type="button" class="ledger-tab" data-ledger="${id}" aria-pressed="${id === currentView()}">${localizeUI(label)}</button>`,
  ).join("");
  return localizeUI`<div class="ledger-head"><div class="ledger-tabs" role="group" aria-label="Лента">${tabs}</div><span class="ledger-controls">${controls}<button type="button" id="open-full-journal" class="ghost-button">Весь дневник ${icon("arrow", 14)}</button></span></div>`;
}

function emptyState(mark: string, text: string): string {
  return `<div class="ledger-empty"><span class="ledger-empty-mark">${localizeUI(mark)}</span><p>${localizeUI(text)}</p></div>`;
}

function dateButton(date: LocalDate, inner: string, className = "ledger-date"): string {
  return localizeUI`<button type="button" class="${className}" data-activity-date="${esc(date)}" title="Открыть день">${inner}</button>`;
}

// --- Recent events --------------------------------------------------------------------------------

function recentRow({ date, event }: DatedEvent): string {
  const text = esc(event.text || localizeUI("Без названия"));
  return `<tr><td class="ledger-when">${esc(shortDate(date))} ${esc(event.time || "12:00")}</td><td class="ledger-text">${dateButton(date, text, "ledger-event")}</td><td>${changeMarkup(event.delta, event.percent)}</td><td class="ledger-value">${fmt(event.after)}</td></tr>`;
}

// The markup each shown row of recent events was made from.
const rowMarkup = new WeakMap<Element, string>();

function newRow(markup: string): Element {
  const row = elementOf(markup)!;
  rowMarkup.set(row, markup);
  return row;
}

/**
 * `body` holding exactly `rows`, in order; a shown row with the same markup stays as it is. The rows
 * that go are taken out first, so the kept ones are not moved past them: a moved row is drawn again.
 */
function placeRows(body: HTMLElement, rows: string[]): void {
  const spare = new Map<string, Element[]>();
  for (const row of body.children) {
    const markup = rowMarkup.get(row);
    if (markup === undefined) continue;
    const same = spare.get(markup);
    if (same) same.push(row);
    else spare.set(markup, [row]);
  }
  const placed = rows.map((markup) => spare.get(markup)?.shift() ?? newRow(markup));
  const kept = new Set(placed);
  for (const row of [...body.children]) if (!kept.has(row)) row.remove();
  placed.forEach((row, at) => {
    if (body.children[at] !== row) body.insertBefore(row, body.children[at] ?? null);
  });
}

/**
 * Recent events, drawn again in place when the tab is already shown: a press changes one or two rows,
 * and rebuilding all of them made the engine lay out and paint the whole table.
 */
function showEventsTab(content: HTMLElement, shown: boolean): void {
  const rows = recentEvents(state.candles).map(recentRow);
  if (!rows.length) {
    content.innerHTML = emptyState("[ пока пусто ]", "Первое событие станет началом твоей истории.");
    return;
  }
  let body = shown ? content.querySelector<HTMLElement>(".ledger-table > tbody") : null;
  if (!body) {
    content.innerHTML = localizeUI`<table class="ledger-table"><thead><tr><th scope="col">Дата / время</th><th scope="col">Событие</th><th scope="col">Изменение</th><th scope="col">Значение</th></tr></thead><tbody></tbody></table>`;
    body = content.querySelector<HTMLElement>(".ledger-table > tbody")!;
  }
  placeRows(body, rows);
}

// --- Quick note -----------------------------------------------------------------------------------

function notesTab(): string {
  const date = state.selected || localDate();
  const text = draftOf(date) ?? dayData(date).note;
  return localizeUI`<form id="quick-note" class="quick-note"><label class="quick-note-date" for="quick-note-text">${esc(fullDate(date))}</label><textarea id="quick-note-text" rows="2" maxlength="${NOTE_LIMIT}" placeholder="Что хочется сохранить об этом дне?">${esc(text)}</textarea><div class="quick-note-actions"><button type="submit" class="primary-button" id="save-quick-note">Сохранить заметку</button><button type="button" class="ghost-button" id="quick-note-details">Название и подробности</button><span class="quick-note-status" role="status"></span></div></form>`;
}

/** After a saved note: the day rows are recomputed in place, without a full render. */
function refreshDays(): void {
  if (!state.journal) return;
  state.candles = candlesOf(state.journal);
  state.observations = observationsOf(state.candles);
  renderDay();
}

async function saveQuickNote(form: HTMLFormElement, date: LocalDate): Promise<void> {
  const field = form.querySelector<HTMLTextAreaElement>("textarea")!;
  const button = form.querySelector<HTMLButtonElement>("#save-quick-note")!;
  const status = form.querySelector<HTMLElement>(".quick-note-status")!;
  const text = field.value.trim();
  field.readOnly = true;
  button.disabled = true;
  try {
    const journal = state.journal;
    if (!journal) return;
    await commit(upsertDay(journal, { date, title: dayData(date).title || "", note: text }));
    if (draftOf(date)?.trim() === text) dropDraft(date);
    refreshDays();
    status.textContent = localizeUI("Сохранено");
  } catch (error) {
    status.textContent = userMessage(error);
  } finally {
    field.readOnly = false;
    button.disabled = false;
  }
}

function bindQuickNote(content: HTMLElement): void {
  const form = content.querySelector<HTMLFormElement>("#quick-note");
  if (!form) return;
  const date = state.selected || localDate();
  const field = form.querySelector<HTMLTextAreaElement>("textarea")!;
  field.addEventListener("input", () => keepDraft(date, field.value));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    void saveQuickNote(form, date);
  });
  form
    .querySelector("#quick-note-details")
    ?.addEventListener("click", () => shell().actions.openDayForm(date));
}

// --- Favourites -----------------------------------------------------------------------------------

function favoriteSummary(date: LocalDate): string {
  const day = dayData(date);
  if (day.title) return esc(day.title);
  if (day.note) return esc(day.note);
  return localizeUI`${day.events.length} событий`;
}

function favoriteRow(date: LocalDate): string {
  const day = dayData(date);
  const label = `<span class="favorite-date">${esc(fullDate(date))}</span><span class="favorite-text">${favoriteSummary(date)}</span>${changeMarkup(day.delta, day.percent)}`;
  const remove = localizeUI`<button type="button" class="icon-button favorite-remove" data-unfavorite="${esc(date)}" aria-label="Убрать день ${esc(fullDate(date))} из избранного" title="Убрать из избранного">★</button>`;
  return `<li class="favorite-row">${dateButton(date, label, "favorite-open")}${remove}</li>`;
}

function favoritesTab(): string {
  const all = [...(state.journal?.settings.favoriteDays ?? [])].reverse();
  if (!all.length) return emptyState("☆", "Отмечай звёздочкой важные дни — они появятся здесь.");
  const shown = all.slice(0, state.favoriteLimit).map(favoriteRow).join("");
  const more =
    all.length > state.favoriteLimit
      ? localizeUI`<button type="button" id="more-favorites" class="ghost-button">Показать ещё</button>`
      : "";
  return `<ul class="favorite-list">${shown}</ul>${more}`;
}

// --- Summary --------------------------------------------------------------------------------------

function summaryPeriod(): SummaryPeriod {
  return state.summaryPeriod === "month" ? "month" : "week";
}

function summaryAnchor(): LocalDate {
  return state.summaryAnchor ?? (state.selected || localDate());
}

export function periodLabel(start: LocalDate, end: LocalDate, period: SummaryPeriod): string {
  return period === "week" ? `${shortDate(start)} — ${shortDate(end)}` : monthYear(start, "long");
}

function summaryToolbar(period: SummaryPeriod, start: LocalDate, end: LocalDate): string {
  const nextStart = periodBounds(shiftPeriodAnchor(summaryAnchor(), period, 1), period).start;
  const nextDisabled = nextStart > localDate() ? " disabled" : "";
  const switchButton = (id: SummaryPeriod, label: string) =>
    `<button type="button" class="ledger-tab" data-summary-period="${id}" aria-pressed="${id === period}">${localizeUI(label)}</button>`;
  return localizeUI`<div class="summary-toolbar"><button type="button" class="icon-button" data-summary-step="-1" aria-label="Предыдущий период" title="Предыдущий период">${icon("left", 16)}</button>${switchButton("week", "Неделя")}${switchButton("month", "Месяц")}<button type="button" class="icon-button" data-summary-step="1" aria-label="Следующий период" title="Следующий период"${nextDisabled}>${icon("right", 16)}</button><span class="summary-label">${esc(periodLabel(start, end, period))}</span></div>`;
}

function summaryTab(): string {
  const period = summaryPeriod();
  const { start, end } = periodBounds(summaryAnchor(), period);
  const summary = summarizePeriod(state.candles, start, end);
  const highlights = summary.highlights.length
    ? `<ul class="summary-list">${summary.highlights
        .map(
          (event) =>
            `<li><span class="summary-when">${esc(shortDate(event.date))} ${esc(event.time || "12:00")}</span><span class="summary-text">${esc(event.text || localizeUI("Без описания"))}</span>${changeMarkup(event.delta, event.percent)}</li>`,
        )
        .join("")}</ul>`
    : localizeUI`<p class="muted">В этом периоде пока нет событий.</p>`;
  const notes = summary.notes.length
    ? `<ul class="summary-list">${[...summary.notes]
        .reverse()
        .slice(0, SUMMARY_NOTES)
        .map(
          (day) =>
            `<li><span class="summary-when">${esc(shortDate(day.date))}${day.title ? ` · ${esc(day.title)}` : ""}</span><span class="summary-text">${esc(day.note)}</span></li>`,
        )
        .join("")}</ul>`
    : localizeUI`<p class="muted">Заметок за этот период нет.</p>`;
  return localizeUI`${summaryToolbar(period, start, end)}<div class="summary-figures"><div class="summary-figure"><span>Итог</span><strong>${changeMarkup(summary.delta, summary.percent)}</strong></div><div class="summary-figure"><span>События</span><strong class="summary-count">${summary.eventCount}</strong></div><div class="summary-figure"><span>Оборот</span><strong class="summary-turnover">${fmt(summary.turnover)}</strong></div></div><div class="summary-columns"><section><h3>Самые заметные события</h3>${highlights}</section><section><h3>Заметки</h3>${notes}</section></div>`;
}

// --- The ledger -----------------------------------------------------------------------------------

const TAB_CONTENT: Record<Exclude<LedgerView, "events">, () => string> = {
  notes: notesTab,
  favorites: favoritesTab,
  summary: summaryTab,
};

/** A ledger date shows its day on the chart. */
export function openLedgerDate(date: LocalDate): void {
  chooseDay(date);
  focusDay(date);
}

function bindLedgerContent(content: HTMLElement): void {
  for (const button of content.querySelectorAll<HTMLElement>("[data-unfavorite]")) {
    button.addEventListener("click", () => void toggleFavoriteDay(button.dataset.unfavorite!));
  }
  content.querySelector("#more-favorites")?.addEventListener("click", () => {
    state.favoriteLimit += FAVORITE_STEP;
    renderLedger();
  });
  for (const button of content.querySelectorAll<HTMLElement>("[data-summary-step]")) {
    button.addEventListener("click", () => {
      state.summaryAnchor = shiftPeriodAnchor(
        summaryAnchor(),
        summaryPeriod(),
        Number(button.dataset.summaryStep),
      );
      renderLedger();
    });
  }
  for (const button of content.querySelectorAll<HTMLElement>("[data-summary-period]")) {
    button.addEventListener("click", () => {
      state.summaryPeriod = button.dataset.summaryPeriod === "month" ? "month" : "week";
      state.summaryAnchor = summaryAnchor();
      renderLedger();
    });
  }
  bindQuickNote(content);
}

export function renderLedger(): void {
  const content = document.getElementById("activity-content");
  if (!content) return;
  const view = currentView();
  for (const tab of document.querySelectorAll<HTMLElement>("[data-ledger]")) {
    tab.setAttribute("aria-pressed", String(tab.dataset.ledger === view));
  }
  const shown = content.dataset.view === view;
  content.dataset.view = view;
  if (view === "events") return showEventsTab(content, shown);
  content.innerHTML = TAB_CONTENT[view]();
  bindLedgerContent(content);
}

/** A date in any tab opens its day; one listener serves the rows kept between draws. */
function bindLedgerDates(content: HTMLElement): void {
  content.addEventListener("click", (event) => {
    const button = (event.target as Element).closest<HTMLElement>("[data-activity-date]");
    if (button && content.contains(button)) openLedgerDate(button.dataset.activityDate!);
  });
}

/** The tab row and the journal link, bound once per render of the chart layout. */
export function bindLedgerHead(): void {
  const content = document.getElementById("activity-content");
  if (content) bindLedgerDates(content);
  for (const tab of document.querySelectorAll<HTMLElement>("[data-ledger]")) {
    tab.addEventListener("click", () => {
      state.ledgerView = tab.dataset.ledger!;
      if (state.ledgerView === "summary") state.summaryAnchor = state.selected || localDate();
      renderLedger();
    });
  }
  document.getElementById("open-full-journal")?.addEventListener("click", () => {
    state.view = "journal";
    render();
  });
}
