// The journal view: every recorded day, newest first, searchable, opened on the chart by a button.
import { markedMatches, matchingDays } from "../day-journal.js";
import type { DayCandle } from "../domain.js";
import { localizeUI, locale } from "../i18n.js";
import { focusDay } from "./chart-panel.js";
import { changeMarkup, chooseDay } from "./day-panel.js";
import { esc, monthYear } from "./format.js";
import { state } from "./state.js";

const PAGE = 30;
let journalLimit = PAGE;
let query = "";

function marked(text: string): string {
  return markedMatches(text, query, locale);
}

function dayCard(day: DayCandle): string {
  const title = day.title ? marked(day.title) : localizeUI("Ещё один день твоей истории");
  const note = day.note ? `<p class="journal-note">${marked(day.note)}</p>` : "";
  const events = day.events.length
    ? `<ul class="journal-events">${day.events
        .map(
          (event) =>
            `<li><span class="journal-event-text">${event.text ? marked(event.text) : esc(localizeUI("Без названия"))}</span> ${changeMarkup(event.delta, event.percent)}</li>`,
        )
        .join("")}</ul>`
    : localizeUI`<p class="muted">Заметка без событий</p>`;
  const day0 = Number(day.date.slice(8, 10));
  return localizeUI`<li class="journal-day" data-date="${esc(day.date)}"><div class="journal-date"><span class="journal-day-number">${day0}</span><span class="journal-month">${esc(monthYear(day.date, "short"))}</span></div><div class="journal-body"><h3 class="journal-title">${title} ${changeMarkup(day.delta, day.percent)}</h3>${note}${events}</div><button type="button" class="ghost-button journal-open" data-open-day="${esc(day.date)}">Открыть день</button></li>`;
}

function emptyList(title: string, text: string): string {
  return `<div class="journal-empty"><h3>${localizeUI(title)}</h3><p class="muted">${localizeUI(text)}</p></div>`;
}

function openDay(date: string): void {
  chooseDay(date);
  state.view = "chart";
  focusDay(date, { moveMinuteEdge: false });
}

export function renderJournalList(): void {
  const list = document.getElementById("journal-list");
  const more = document.getElementById("load-more");
  if (!list) return;
  const days = state.candles.filter((candle) => candle.recorded);
  const matches = matchingDays(days, query, locale);
  if (!days.length)
    list.innerHTML = emptyList("История ещё впереди", "Добавь первое событие или опиши сегодняшний день.");
  else if (!matches.length) list.innerHTML = emptyList("Ничего не нашлось", "Попробуй другие слова.");
  else
    list.innerHTML = `<ul class="journal-days">${matches.slice(0, journalLimit).map(dayCard).join("")}</ul>`;
  if (more) more.hidden = matches.length <= journalLimit;
  for (const button of list.querySelectorAll<HTMLElement>("[data-open-day]")) {
    button.addEventListener("click", () => openDay(button.dataset.openDay!));
  }
}

export function journalLayout(): string {
  const count = state.candles.filter((candle) => candle.recorded).length;
  return localizeUI`<section class="journal-layout ambient"><div class="journal-head"><h2>Дни, из которых ты состоишь</h2><p class="muted">${count} дней с записями · вся твоя история</p>
<input type="search" id="journal-search" class="journal-search" placeholder="Найти событие или день…" aria-label="Поиск по дневнику" value="${esc(query)}"></div>
<div id="journal-list" class="journal-list"></div><button type="button" id="load-more" class="ghost-button" hidden>Показать ещё</button></section>`;
}

export function bindJournal(): void {
  const search = document.getElementById("journal-search") as HTMLInputElement | null;
  search?.addEventListener("input", () => {
    query = search.value;
    journalLimit = PAGE;
    renderJournalList();
  });
  document.getElementById("load-more")?.addEventListener("click", () => {
    journalLimit += PAGE;
    renderJournalList();
  });
  renderJournalList();
}
