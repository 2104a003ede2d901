// The day panel beside the chart: the selected day's title, note or prompt, its total and its
// event rows, with the favourite star and the date field. Also the day helpers other screens use.
import {
  dayCandleOf,
  draftKey,
  orderedEvents,
  rememberFor,
  swappedWithNeighbour,
  toggledFavorites,
} from "../day-journal.js";
import { nextDayPrompt } from "../day-examples.js";
import { localDate, type ComputedEvent, type DayCandle, type LocalDate } from "../domain.js";
import { localizeUI } from "../i18n.js";
import { setHelp } from "../tool-help.js";
import { dayEdge } from "./chart-panel.js";
import { commit } from "./commit.js";
import { clearFocus } from "./focus.js";
import { direction, esc, fullDate, pct, signed } from "./format.js";
import { icon } from "./icons.js";
import { render } from "./render.js";
import { shell } from "./screens.js";
import { chartView, state } from "./state.js";
import { toast } from "./toast.js";

const MIN_DATE = "1900-01-01";

/** The candle of the date in the current graph, or an unrecorded day. */
export function dayData(date: LocalDate): DayCandle {
  return dayCandleOf(state.candles, date, state.journal?.settings.initial ?? 0);
}

const promptByDate = new Map<LocalDate, string>();

/** A fresh prompt for the date, remembered so the day panel shows the same one afterwards. */
export function freshPromptFor(date: LocalDate): string {
  const prompt = nextDayPrompt();
  rememberFor(promptByDate, date, prompt);
  // The panel shows it at once: a dialog closed without saving renders nothing.
  const shown = document.querySelector("#day-panel .day-prompt");
  if (shown && (state.selected || localDate()) === date) shown.textContent = prompt;
  return prompt;
}

export function dailyPromptFor(date: LocalDate): string {
  return promptByDate.get(date) ?? freshPromptFor(date);
}

// --- Drafts and the note day --------------------------------------------------------------------

function graphId(): string {
  return state.journal?.id ?? "";
}

export function draftOf(date: LocalDate): string | undefined {
  return state.noteDrafts.get(draftKey(graphId(), date));
}

export function keepDraft(date: LocalDate, text: string): void {
  state.noteDrafts.set(draftKey(graphId(), date), text);
}

export function dropDraft(date: LocalDate): void {
  state.noteDrafts.delete(draftKey(graphId(), date));
}

/** The day the notes are about: the date last chosen in this graph, else today. */
export function noteDay(): LocalDate {
  return state.noteSelection.get(graphId()) ?? localDate();
}

export function chooseDay(date: LocalDate): void {
  state.selected = date;
  state.noteSelection.set(graphId(), date);
}

// --- Event rows ---------------------------------------------------------------------------------

const QUICK_COUNT = /\s*(?:[×x]\s*\d+|\(x\s*\d+\))\s*$/u;

export function eventTitleMarkup(event: ComputedEvent): string {
  const text = esc(event.text || localizeUI("Без названия"));
  if (!event.quickMove) return `<span class="event-title-text">${text}</span>`;
  const caption = esc(event.text.replace(QUICK_COUNT, "")) || text;
  return `<span class="event-title-text">${caption}</span> <span class="quick-count">(x${event.quickMove.count})</span>`;
}

export function changeMarkup(delta: number, percent: number | null): string {
  return `<span class="${direction(delta)}">${signed(delta)} (${pct(percent)})</span>`;
}

export function dayTotalMarkup(day: DayCandle): string {
  return localizeUI`<div class="day-total"><span class="day-total-label">Итог дня</span><strong class="day-total-value">${changeMarkup(day.delta, day.percent)}</strong></div>`;
}

function moveButtons(index: number, count: number): string {
  const up = index === 0 ? " disabled" : "";
  const down = index === count - 1 ? " disabled" : "";
  return localizeUI`<button type="button" class="icon-button event-move" data-move="-1" aria-label="Переместить событие выше, обменять время с предыдущим" title="Переместить событие выше, обменять время с предыдущим"${up}>${icon("up", 14)}</button><button type="button" class="icon-button event-move" data-move="1" aria-label="Переместить событие ниже, обменять время со следующим" title="Переместить событие ниже, обменять время со следующим"${down}>${icon("down", 14)}</button>`;
}

function eventRow(
  event: ComputedEvent,
  index: number,
  count: number,
  editable: boolean,
  byTime: boolean,
): string {
  const sign = event.delta >= 0 ? "+" : "\u2212";
  const baseNote =
    event.percent === null ? localizeUI`<span class="base-note">База 0: процент не определён</span>` : "";
  const tools = editable
    ? localizeUI`<span class="event-tools"><button type="button" class="ghost-button event-edit">Изменить</button>${byTime ? moveButtons(index, count) : ""}<button type="button" class="icon-button event-delete" aria-label="Удалить событие" title="Удалить событие">${icon("trash", 14)}</button></span>`
    : "";
  return `<li class="event-row" data-event-id="${esc(event.id)}"><span class="event-dot ${event.delta >= 0 ? "positive" : "negative"}" aria-hidden="true">${sign}</span><span class="event-body"><span class="event-title">${eventTitleMarkup(event)}</span><span class="event-meta"><span class="event-time">${esc(event.time || "12:00")}</span> ${changeMarkup(event.delta, event.percent)}${baseNote}</span></span>${tools}</li>`;
}

export function eventRows(day: DayCandle, editable = true): string {
  const order = state.journal?.settings.eventOrder === "time" ? "time" : "newest";
  const events = orderedEvents(day.events, order);
  const rows = events.map((event, index) =>
    eventRow(event, index, events.length, editable, order === "time"),
  );
  return `<ul class="event-rows">${rows.join("")}</ul>`;
}

async function moveEvent(id: string, step: -1 | 1): Promise<void> {
  const journal = state.journal;
  if (!journal) return;
  const moved = swappedWithNeighbour(journal, id, step, new Date().toISOString());
  if (!moved) return;
  try {
    await commit(moved);
    render();
  } catch (error) {
    toast(error);
  }
}

/** Edit, move and delete of the rows inside the container. */
export function bindEventActions(container: Element): void {
  for (const row of container.querySelectorAll<HTMLElement>(".event-row")) {
    const id = row.dataset.eventId ?? "";
    row.querySelector(".event-edit")?.addEventListener("click", () => shell().actions.openEditEvent(id));
    row.querySelector(".event-delete")?.addEventListener("click", () => shell().actions.openDeleteEvent(id));
    for (const button of row.querySelectorAll<HTMLElement>("[data-move]")) {
      button.addEventListener("click", () => void moveEvent(id, button.dataset.move === "-1" ? -1 : 1));
    }
  }
}

// --- Favourites ---------------------------------------------------------------------------------

export function isFavorite(date: LocalDate): boolean {
  return state.journal?.settings.favoriteDays?.includes(date) ?? false;
}

export async function toggleFavoriteDay(date: LocalDate): Promise<void> {
  try {
    await commit((journal) => {
      journal.settings.favoriteDays = toggledFavorites(journal.settings.favoriteDays, date);
      return journal;
    });
    shell().actions.refreshDayViews();
  } catch (error) {
    toast(error);
  }
}

// --- The panel ----------------------------------------------------------------------------------

function favoriteStar(date: LocalDate): string {
  const on = isFavorite(date);
  const label = on ? localizeUI("Убрать день из избранного") : localizeUI("Добавить день в избранное");
  const title = on ? localizeUI("В избранном") : localizeUI("Добавить в избранное");
  return `<button type="button" id="favorite-day" class="icon-button favorite-star${on ? " on" : ""}" aria-pressed="${on}" aria-label="${label}" title="${title}">${on ? "★" : "☆"}</button>`;
}

function dayText(day: DayCandle): string {
  const title = day.title
    ? `<h2 class="day-title">${esc(day.title)}</h2>`
    : localizeUI`<h2 class="day-title untitled">Каким был твой день?</h2>`;
  const note = day.note
    ? `<p class="day-note">${esc(day.note)}</p>`
    : `<p class="day-note day-prompt">${esc(dailyPromptFor(day.date))}</p>`;
  return title + note;
}

function eventsBlock(day: DayCandle): string {
  const count = String(day.events.length).padStart(2, "0");
  const rows = day.events.length
    ? eventRows(day)
    : localizeUI`<p class="day-empty">Небольшой шаг, важная встреча<br>или просто момент для себя.</p>`;
  return localizeUI`<div class="day-events-head"><span>СОБЫТИЯ</span><span class="day-events-count">${count}</span></div>${rows}`;
}

function dayPanelMarkup(date: LocalDate): string {
  const day = dayData(date);
  const today = localDate();
  const heading = date === today ? localizeUI("СЕГОДНЯ") : localizeUI("ВЫБРАННЫЙ ДЕНЬ");
  return localizeUI`<div class="day-head"><span class="panel-eyebrow">// ${heading}</span><span class="day-head-tools">${favoriteStar(date)}<button type="button" id="edit-day" class="icon-button" aria-label="Редактировать описание дня">${icon("edit", 16)}</button></span></div>
<input type="date" id="selected-date" class="date-input" min="${MIN_DATE}" max="${today}" value="${esc(date)}" aria-label="Выбрать день">
${dayText(day)}${dayTotalMarkup(day)}${eventsBlock(day)}
<button type="button" id="add-selected" class="primary-button add-selected">${icon("plus", 16)}Добавить событие</button>`;
}

function pickDate(value: string): void {
  if (!value) return;
  chooseDay(value);
  chartView.moveMinuteEdge(dayEdge(value));
  clearFocus();
  if (state.interval < 1440) render();
  else shell().actions.refreshDayViews();
}

export function renderDay(): void {
  const panel = document.getElementById("day-panel");
  if (!panel) return;
  const date = state.selected || localDate();
  panel.innerHTML = dayPanelMarkup(date);
  const edit = panel.querySelector("#edit-day");
  setHelp(
    edit,
    localizeUI("Название и заметка · ") + fullDate(date),
    "Открыть описание дня, который указан в календаре под этой кнопкой.",
  );
  edit?.addEventListener("click", () => shell().actions.openDayForm(date));
  panel.querySelector("#favorite-day")?.addEventListener("click", () => void toggleFavoriteDay(date));
  panel
    .querySelector<HTMLInputElement>("#selected-date")
    ?.addEventListener("change", (event) => pickDate((event.target as HTMLInputElement).value));
  panel.querySelector("#add-selected")?.addEventListener("click", () => shell().actions.openNewEvent(date));
  bindEventActions(panel);
}
