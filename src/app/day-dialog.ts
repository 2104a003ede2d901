// The day dialog (a day's title and note) and the day details dialog (its note, total and events).
import { nextDayExample } from "../day-examples.js";
import { localDate, upsertDay, type LocalDate } from "../domain.js";
import { localizeUI } from "../i18n.js";
import { commit } from "./commit.js";
import {
  bindEventActions,
  dayData,
  dayTotalMarkup,
  draftOf,
  dropDraft,
  eventRows,
  freshPromptFor,
} from "./day-panel.js";
import { esc, fullDate } from "./format.js";
import { closeModal, modal } from "./modal.js";
import { render } from "./render.js";
import { shell } from "./screens.js";
import { state } from "./state.js";
import { toast } from "./toast.js";
import { userMessage } from "../user-message.js";

const TITLE_LIMIT = 120;
const NOTE_LIMIT = 12000;

function exampleTitle(): string {
  return nextDayExample();
}

async function saveDay(dialog: HTMLDialogElement, date: LocalDate): Promise<void> {
  const title = dialog.querySelector<HTMLInputElement>("#day-title")!.value.trim();
  const note = dialog.querySelector<HTMLTextAreaElement>("#day-note")!.value.trim();
  const error = dialog.querySelector<HTMLElement>(".form-error")!;
  const button = dialog.querySelector<HTMLButtonElement>("#save-day")!;
  const journal = state.journal;
  if (!journal) return;
  button.disabled = true;
  error.textContent = "";
  try {
    await commit(upsertDay(journal, { date, title, note }));
    dropDraft(date);
    closeModal();
    render();
    toast("День сохранён");
  } catch (failure) {
    error.textContent = userMessage(failure);
  } finally {
    button.disabled = false;
  }
}

export function dayForm(date: LocalDate = localDate()): HTMLDialogElement {
  const prompt = freshPromptFor(date);
  const day = dayData(date);
  const note = draftOf(date) ?? day.note;
  const placeholder = localizeUI("Например, ") + exampleTitle();
  const dialog = modal(
    localizeUI`<form class="day-form" novalidate><div class="modal-eyebrow">${esc(fullDate(date))}</div><h2>Дай этому дню имя</h2><p class="muted day-form-prompt">${esc(prompt)}</p>
<label class="field"><span>Название дня</span><input id="day-title" maxlength="${TITLE_LIMIT}" placeholder="${esc(placeholder)}" value="${esc(day.title)}"></label>
<label class="field"><span>Описание</span><textarea id="day-note" rows="6" maxlength="${NOTE_LIMIT}" placeholder="Что хочется запомнить?">${esc(note)}</textarea></label>
<p class="form-error" role="alert"></p>
<div class="form-footer"><button type="button" class="ghost-button" id="cancel-day">Отмена</button><button type="submit" class="primary-button" id="save-day">Сохранить день</button></div></form>`,
    { enterConfirm: "#save-day" },
  );
  dialog.querySelector("#cancel-day")?.addEventListener("click", () => closeModal());
  dialog.querySelector("form")?.addEventListener("submit", (event) => {
    event.preventDefault();
    void saveDay(dialog, date);
  });
  return dialog;
}

export function openDayDetails(date: LocalDate): HTMLDialogElement {
  const day = dayData(date);
  const title = day.title ? esc(day.title) : localizeUI("События дня");
  const note = day.note ? `<p class="day-note">${esc(day.note)}</p>` : "";
  const rows = day.events.length ? eventRows(day) : localizeUI`<p class="muted">В этот день нет событий.</p>`;
  const dialog = modal(
    localizeUI`<div class="day-details"><div class="modal-eyebrow">${esc(fullDate(date))}</div><h2>${title}</h2>${note}${dayTotalMarkup(day)}${rows}
<div class="form-footer"><button type="button" class="ghost-button" id="details-day-form">Описание дня</button><button type="button" class="primary-button" id="details-add-event">Добавить событие</button></div></div>`,
    { enterConfirm: "#details-add-event" },
  );
  bindEventActions(dialog);
  dialog.querySelector("#details-day-form")?.addEventListener("click", () => dayForm(date));
  dialog.querySelector("#details-add-event")?.addEventListener("click", () => {
    state.selected = date;
    closeModal();
    shell().actions.openNewEvent(date);
  });
  return dialog;
}
