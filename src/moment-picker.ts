// The moment of an event: a date picker and a time editor (hour buttons, a minute slider and
// minute shortcuts) bound to the form's hidden `date` and `time` fields.
import { validDate } from "./domain.js";
import { localizeUI } from "./i18n.js";
import { esc } from "./markup.js";

export const FIRST_DATE = "1900-01-01";
export const LAST_DATE = "2200-12-31";
const MINUTE_SHORTCUTS = [0, 15, 30, 45];
const MINUTE_TICKS = [0, 15, 30, 45, 59];

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

export function clockText(hour: number, minute: number): string {
  return `${pad2(hour)}:${pad2(minute)}`;
}

/** Hour and minute of an HH:MM text, or null. */
export function readClock(time: string): { hour: number; minute: number } | null {
  const match = /^([01]\d|2[0-3]):([0-5]\d)$/.exec(time);
  return match ? { hour: Number(match[1]), minute: Number(match[2]) } : null;
}

/** The part of the day an hour belongs to. */
export function periodWord(hour: number): string {
  if (hour < 5) return localizeUI("ночь");
  if (hour < 12) return localizeUI("утро");
  if (hour < 18) return localizeUI("день");
  return localizeUI("вечер");
}

/** A date the picker may write: a real day from 1900-01-01 to 2200-12-31. */
export function pickableDate(value: string): boolean {
  return validDate(value) && value >= FIRST_DATE && value <= LAST_DATE;
}

export function momentPickerMarkup(date: string): string {
  return localizeUI`<label class="moment-date"><span>Дата</span><input type="date" class="date-picker" min="${FIRST_DATE}" max="${LAST_DATE}" value="${esc(date)}" aria-label="Дата события"></label>`;
}

export function timePickerMarkup(time: string): string {
  const clock = readClock(time) ?? { hour: 12, minute: 0 };
  const hours = Array.from(
    { length: 24 },
    (_, hour) =>
      `<button type="button" class="hour-button" data-hour="${hour}" aria-pressed="false">${pad2(hour)}</button>`,
  ).join("");
  const shortcuts = MINUTE_SHORTCUTS.map(
    (minute) =>
      `<button type="button" class="minute-shortcut" data-minute="${minute}">${pad2(minute)}</button>`,
  ).join("");
  const ticks = MINUTE_TICKS.map(
    (minute) => `<option value="${minute}" label="${pad2(minute)}"></option>`,
  ).join("");
  return localizeUI`<fieldset class="time-editor" aria-label="Выбор времени"><legend>Время</legend>
<div class="time-chosen"><span class="eyebrow">ВЫБРАНО</span> <output class="time-value">${clockText(clock.hour, clock.minute)}</output> <span class="time-period">${periodWord(clock.hour)}</span></div>
<div class="time-hours"><span class="eyebrow">ЧАС</span> <span class="muted">00—23</span><div class="hour-grid" role="group" aria-label="Выбери час">${hours}</div></div>
<div class="time-minutes"><span class="eyebrow">МИНУТА</span><input type="range" class="minute-slider" min="0" max="59" step="1" value="${clock.minute}" list="minute-ticks" aria-label="Точная минута"><datalist id="minute-ticks">${ticks}</datalist><div class="minute-shortcuts" role="group" aria-label="Частые минуты">${shortcuts}</div></div>
</fieldset>`;
}

export interface MomentPicker {
  /** Repaints the pickers from the hidden fields. */
  sync(): void;
}

/** Binds the pickers to the hidden `date` and `time` fields; each change notifies the form. */
export function bindMomentPicker(form: HTMLFormElement): MomentPicker {
  const dateField = form.elements.namedItem("date") as HTMLInputElement;
  const timeField = form.elements.namedItem("time") as HTMLInputElement;
  const picker = form.querySelector<HTMLInputElement>(".date-picker");
  const slider = form.querySelector<HTMLInputElement>(".minute-slider");

  const notify = (field: HTMLInputElement): void => {
    field.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const clock = () => readClock(timeField.value) ?? { hour: 12, minute: 0 };
  const setTime = (hour: number, minute: number): void => {
    timeField.value = clockText(hour, minute);
    sync();
    notify(timeField);
  };
  const sync = (): void => {
    const { hour, minute } = clock();
    if (picker && picker.value !== dateField.value) picker.value = dateField.value;
    if (slider) slider.value = String(minute);
    const value = form.querySelector(".time-value");
    if (value) value.textContent = clockText(hour, minute);
    const period = form.querySelector(".time-period");
    if (period) period.textContent = periodWord(hour);
    for (const button of form.querySelectorAll<HTMLElement>("[data-hour]")) {
      button.setAttribute("aria-pressed", String(Number(button.dataset.hour) === hour));
    }
  };

  picker?.addEventListener("change", () => {
    // A cleared or impossible date gives the last valid one back.
    if (!pickableDate(picker.value)) {
      picker.value = dateField.value;
      return;
    }
    dateField.value = picker.value;
    notify(dateField);
  });
  for (const button of form.querySelectorAll<HTMLElement>("[data-hour]")) {
    button.addEventListener("click", () => setTime(Number(button.dataset.hour), clock().minute));
  }
  for (const button of form.querySelectorAll<HTMLElement>("[data-minute]")) {
    button.addEventListener("click", () => setTime(clock().hour, Number(button.dataset.minute)));
  }
  slider?.addEventListener("input", () => setTime(clock().hour, Number(slider.value)));
  sync();
  return { sync };
}
