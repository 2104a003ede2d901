// Event entry: the event dialog (add and edit, with its live preview and examples), the delete
// dialog, the two quick-move buttons and the random test day. Every change is a document built
// from the latest journal and stored through commit.
import { nextChartPhrase } from "../chart-phrases.js";
import { localDate, localTime, type JournalEvent, type Unit } from "../domain.js";
import {
  deletedEventDocument,
  impactPreview,
  isFutureMoment,
  savedEventDocument,
  type EntryFields,
} from "../event-entry.js";
import {
  ALL_CATEGORIES,
  EVENT_EXAMPLES,
  EXAMPLE_CATEGORIES,
  entryCopy,
  findExamples,
  shuffledExamples,
  type ExampleEntry,
} from "../event-examples.js";
import { localizeUI } from "../i18n.js";
import { minuteOf, type Bar } from "../intraday.js";
import {
  bindMomentPicker,
  momentPickerMarkup,
  pickableDate,
  readClock,
  timePickerMarkup,
} from "../moment-picker.js";
import { applyChange, candlesOf } from "../journal-change.js";
import { applyQuickMove, type Direction, type QuickMoveResult } from "../quick-moves.js";
import { bindSignedInput, initialAmountText, parseSignedInput } from "../signed-input.js";
import { addTestDay, type TestDay } from "../test-day.js";
import { minuteAt } from "../timeline.js";
import { currentFrame, followEvent } from "./chart-panel.js";
import { toolsAtRest } from "./chart-tools.js";
import { commit, commitShown, flushSaves } from "./commit.js";
import { direction, esc, fullDate, pct, shortDate, signed } from "./format.js";
import { closeModal, modal } from "./modal.js";
import { rollNumber } from "./number-roll.js";
import { render, renderJournalChange } from "./render.js";
import type { ShellPart } from "./screens.js";
import { chartView, state } from "./state.js";
import { userMessage } from "../user-message.js";
import { toast } from "./toast.js";

const MOMENT_RESYNC_MS = 15_000;
const FUTURE_PRESSES = 3;
const DAY_MINUTES = 1440;

function liveEvent(id: string): JournalEvent | undefined {
  return state.journal?.events.find((event) => event.id === id && event.deletedAt === null);
}

// --- Following the recorded event ---------------------------------------------------------------

/** The close of the visible recorded bar that holds the moment, where the animation starts. */
function visibleCloseAt(date: string, time: string): number | undefined {
  const minute = minuteOf(time);
  const holds =
    state.interval < DAY_MINUTES
      ? (bar: Bar) =>
          bar.date === date && (bar.startMinute ?? 0) <= minute && minute < (bar.endMinute ?? DAY_MINUTES)
      : (bar: Bar) => bar.date <= date && date <= (bar.endDate ?? bar.date);
  return currentFrame()?.bars.find((bar) => bar.recorded && holds(bar))?.close;
}

/** In the chart view: the animation of the stored event, and the chart following it if allowed. */
function showRecorded(eventId: string, date: string, time: string, fromValue: number | undefined): void {
  const journal = state.journal;
  if (!journal || state.view !== "chart") return;
  if (journal.settings.followEvent === false) {
    state.pendingEventAnimation = { graphId: journal.id, eventId, fromValue };
  } else {
    followEvent(eventId, date, time, fromValue);
  }
}

// --- The event dialog ----------------------------------------------------------------------------

interface DialogState {
  editing: JournalEvent | undefined;
  dateMode: "today" | "custom";
  timeMode: "now" | "custom";
  futureKey: string | null;
  futureClicks: number;
  category: string;
  examples: ExampleEntry[];
  placeholder: string;
}

function lowerFirst(text: string): string {
  return text.charAt(0).toLocaleLowerCase("ru-RU") + text.slice(1);
}

function categoryButtons(): string {
  return [ALL_CATEGORIES, ...EXAMPLE_CATEGORIES]
    .map(
      (category, i) =>
        `<button type="button" class="example-category" data-category="${esc(category)}" aria-pressed="${i === 0}">${esc(category)}</button>`,
    )
    .join("");
}

function eventDialogMarkup(
  editing: JournalEvent | undefined,
  copy: ReturnType<typeof entryCopy>,
  date: string,
  time: string,
): string {
  const amount = initialAmountText(editing ? editing.delta : 5);
  const unit: Unit = editing?.unit ?? "points";
  const title = editing ? localizeUI("Изменить событие") : localizeUI("Что произошло?");
  const submit = editing ? localizeUI("Сохранить изменения") : localizeUI("Добавить событие");
  const placeholder = localizeUI("Например, ") + lowerFirst(copy.example);
  return localizeUI`<div class="modal-eyebrow">МОМЕНТ, КОТОРЫЙ ИМЕЕТ ЗНАЧЕНИЕ</div>
<h2 id="event-dialog-title">${esc(title)}</h2>
<p class="modal-description entry-phrase">${esc(copy.phrase)}</p>
<form id="event-form" novalidate>
<label class="entry-field"><span>Событие (необязательно)</span><textarea name="text" rows="2" maxlength="4000" placeholder="${esc(placeholder)}">${esc(editing?.text ?? "")}</textarea></label>
<details class="example-block"><summary>Ещё идеи · 500 примеров</summary>
<label class="entry-field"><span>Найти пример</span><input type="search" id="example-search" placeholder="Например: друзья, зарплата, собака" autocomplete="off"></label>
<div class="example-categories" role="group" aria-label="Категории примеров">${categoryButtons()}</div>
<ul class="example-list" aria-label="Примеры"></ul>
<p class="muted example-note">Выбери идею — перейдём сразу к изменению.</p>
</details>
<div class="entry-field"><span id="delta-label">Изменение</span>
<div class="amount-row"><div class="sign-buttons"><button type="button" class="sign-button" data-sign="1" aria-label="Плюс — рост">+</button><button type="button" class="sign-button" data-sign="-1" aria-label="Минус — спад">−</button></div><input type="text" name="delta" inputmode="decimal" autocomplete="off" spellcheck="false" aria-labelledby="delta-label" value="${esc(amount)}"><input type="hidden" name="unit" value="${unit}"><div class="unit-buttons" role="group" aria-label="Единица изменения"><button type="button" class="unit-button" data-unit="points" aria-pressed="${unit === "points"}">Число</button><button type="button" class="unit-button" data-unit="percent" aria-pressed="${unit === "percent"}">Проценты %</button></div></div></div>
<p id="impact-preview" class="impact-preview" aria-live="polite"></p>
<fieldset class="entry-moment"><legend>Когда произошло</legend>
<div class="moment-modes"><button type="button" class="moment-mode" data-moment="now" aria-pressed="false"></button><button type="button" class="moment-mode" data-moment="custom" aria-pressed="false">Другая дата и время</button></div>
<p class="moment-summary muted" aria-live="polite"></p>
<div class="moment-custom">${momentPickerMarkup(date)}${timePickerMarkup(time)}</div>
<input type="hidden" name="date" value="${esc(date)}"><input type="hidden" name="time" value="${esc(time)}">
</fieldset>
<p class="entry-hint muted">${esc(copy.hint)}</p>
<p class="form-error" role="alert"></p>
<div class="form-footer"><button type="submit" class="primary-button entry-submit">${esc(submit)}</button></div>
</form>`;
}

/** Opens the event dialog: editing the live event with that id, else adding one on the date. */
export function eventForm(id?: string, date: string = localDate()): void {
  const editing = id === undefined ? undefined : liveEvent(id);
  if (id !== undefined && !editing) return toast(localizeUI("Событие не найдено"));
  const eventDate = editing?.date ?? date;
  const today = localDate();
  const fresh = !editing && eventDate === today;
  const time = editing?.time ?? localTime();
  const copy = entryCopy();
  const dialog = modal(eventDialogMarkup(editing, copy, eventDate, time), { explicitClose: true });
  dialog.classList.add("event-modal");
  dialog.setAttribute("aria-labelledby", "event-dialog-title");
  const form = dialog.querySelector<HTMLFormElement>("#event-form")!;
  const view: DialogState = {
    editing,
    dateMode: fresh ? "today" : "custom",
    timeMode: fresh ? "now" : "custom",
    futureKey: null,
    futureClicks: 0,
    category: ALL_CATEGORIES,
    examples: [...EVENT_EXAMPLES],
    placeholder: copy.example,
  };
  bindEventForm(dialog, form, view);
}

function fieldOf(form: HTMLFormElement, name: string): HTMLInputElement | HTMLTextAreaElement {
  return form.elements.namedItem(name) as HTMLInputElement | HTMLTextAreaElement;
}

function appendToDescription(form: HTMLFormElement, typed: string): void {
  const text = fieldOf(form, "text") as HTMLTextAreaElement;
  text.value += typed;
  text.focus();
  text.setSelectionRange(text.value.length, text.value.length);
  text.dispatchEvent(new Event("input", { bubbles: true }));
}

function bindEventForm(dialog: HTMLDialogElement, form: HTMLFormElement, view: DialogState): void {
  const amount = bindSignedInput(form, (typed) => appendToDescription(form, typed));
  const picker = bindMomentPicker(form);
  const errorLine = form.querySelector<HTMLElement>(".form-error")!;
  const preview = form.querySelector<HTMLElement>("#impact-preview")!;
  const dateField = fieldOf(form, "date");
  const timeField = fieldOf(form, "time");
  let lastDate = dateField.value;
  let lastTime = timeField.value;

  const paintMoment = (): void => {
    const nowButton = form.querySelector<HTMLElement>('[data-moment="now"]')!;
    nowButton.textContent = localizeUI("Сейчас · ") + localTime();
    nowButton.setAttribute("aria-pressed", String(view.timeMode === "now"));
    form
      .querySelector('[data-moment="custom"]')!
      .setAttribute("aria-pressed", String(view.timeMode === "custom"));
    form.querySelector<HTMLElement>(".moment-custom")!.hidden = view.timeMode !== "custom";
    // Whatever the mode, the day and time that will be recorded stay in sight.
    form.querySelector(".moment-summary")!.textContent = `${fullDate(dateField.value)} · ${timeField.value}`;
    picker.sync();
  };
  // "Today" and "now" follow the clock while the dialog stays open.
  const resyncMoment = (): void => {
    if (view.dateMode === "today") dateField.value = localDate();
    if (view.timeMode === "now") timeField.value = localTime();
    paintMoment();
  };
  const refreshPreview = (): void => {
    const journal = state.journal;
    const parsed = parseSignedInput(fieldOf(form, "delta").value);
    if (!journal || !parsed.ok) {
      preview.className = "impact-preview muted";
      preview.textContent = localizeUI("Введи число для расчёта результата");
      return;
    }
    const unit = fieldOf(form, "unit").value as Unit;
    const result = impactPreview(
      journal,
      { date: dateField.value, time: timeField.value, delta: parsed.value, unit },
      view.editing?.id,
    );
    if (!result.ok) {
      preview.className = "impact-preview negative";
      preview.textContent = result.message;
      return;
    }
    preview.className = "impact-preview";
    preview.innerHTML = `<span class="muted">${esc(localizeUI("Результат записи"))}</span> <strong class="${direction(result.effect)}">${signed(result.effect)} (${pct(result.percent)})</strong>`;
  };
  const changed = (): void => {
    view.futureClicks = 0;
    view.futureKey = null;
    errorLine.textContent = "";
    refreshPreview();
  };

  form.addEventListener("input", (event) => {
    const target = event.target;
    if (target === dateField) {
      if (pickableDate(dateField.value)) lastDate = dateField.value;
      else dateField.value = lastDate;
      view.dateMode = "custom";
    }
    if (target === timeField) {
      if (readClock(timeField.value)) lastTime = timeField.value;
      else timeField.value = lastTime;
    }
    if (target === dateField || target === timeField) paintMoment();
    changed();
  });
  for (const button of form.querySelectorAll<HTMLElement>("[data-unit]")) {
    button.addEventListener("click", () => {
      fieldOf(form, "unit").value = button.dataset.unit!;
      for (const other of form.querySelectorAll("[data-unit]")) {
        other.setAttribute("aria-pressed", String(other === button));
      }
      changed();
    });
  }
  form.querySelector('[data-moment="now"]')!.addEventListener("click", () => {
    view.timeMode = "now";
    view.dateMode = "today";
    resyncMoment();
    changed();
  });
  form.querySelector('[data-moment="custom"]')!.addEventListener("click", () => {
    view.timeMode = "custom";
    view.dateMode = "custom";
    paintMoment();
    changed();
  });
  bindExamples(form, view);
  const timer = setInterval(() => {
    if (!dialog.isConnected) return clearInterval(timer);
    resyncMoment();
    refreshPreview();
  }, MOMENT_RESYNC_MS);
  dialog.addEventListener("close", () => clearInterval(timer));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    resyncMoment();
    void submitEvent(form, view, amount.read);
  });
  paintMoment();
  refreshPreview();
}

function bindExamples(form: HTMLFormElement, view: DialogState): void {
  const block = form.querySelector<HTMLDetailsElement>(".example-block")!;
  const search = form.querySelector<HTMLInputElement>("#example-search")!;
  const list = form.querySelector<HTMLElement>(".example-list")!;
  const showList = (): void => {
    const found = findExamples(search.value, view.category, view.examples);
    list.innerHTML = found.length
      ? found
          .map((entry) => `<li><button type="button" class="example-choice">${esc(entry.text)}</button></li>`)
          .join("")
      : `<li class="muted">${esc(localizeUI("Попробуй другое слово или категорию."))}</li>`;
  };
  block.addEventListener("toggle", () => {
    if (!block.open) return;
    view.examples = shuffledExamples(Math.random, view.placeholder);
    showList();
  });
  search.addEventListener("input", (event) => {
    event.stopPropagation();
    showList();
  });
  search.addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    showList();
  });
  for (const button of form.querySelectorAll<HTMLElement>("[data-category]")) {
    button.addEventListener("click", () => {
      view.category = button.dataset.category!;
      for (const other of form.querySelectorAll("[data-category]")) {
        other.setAttribute("aria-pressed", String(other === button));
      }
      showList();
    });
  }
  list.addEventListener("click", (event) => {
    const choice = (event.target as HTMLElement).closest<HTMLElement>(".example-choice");
    if (!choice) return;
    const text = fieldOf(form, "text");
    text.value = choice.textContent ?? "";
    block.open = false;
    const delta = fieldOf(form, "delta");
    delta.scrollIntoView({ behavior: "smooth", block: "center" });
    delta.focus({ preventScroll: true });
    text.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function readFields(form: HTMLFormElement, readAmount: () => number): EntryFields {
  const date = fieldOf(form, "date").value;
  const time = fieldOf(form, "time").value;
  if (!pickableDate(date) || !readClock(time)) throw new Error(localizeUI("Выбери настоящую дату и время."));
  return {
    text: fieldOf(form, "text").value.trim() || localizeUI("Без описания"),
    date,
    time,
    delta: readAmount(),
    unit: fieldOf(form, "unit").value === "percent" ? "percent" : "points",
  };
}

const FUTURE_WARNINGS = [
  "Это будущее. Обычно записи добавляют за сегодня или прошлые дни. Если дата верна, нажми «Добавить» ещё два раза.",
  "Дата всё ещё в будущем. Нажми ещё один раз, чтобы сохранить эту запись.",
];

/** A moment in the future takes three presses with unchanged fields; the warning of this press. */
function futureWarning(view: DialogState, fields: EntryFields): string | null {
  if (!isFutureMoment(fields.date, fields.time)) return null;
  const key = JSON.stringify(fields);
  if (key !== view.futureKey) {
    view.futureKey = key;
    view.futureClicks = 0;
  }
  view.futureClicks += 1;
  return view.futureClicks < FUTURE_PRESSES ? localizeUI(FUTURE_WARNINGS[view.futureClicks - 1]!) : null;
}

async function submitEvent(
  form: HTMLFormElement,
  view: DialogState,
  readAmount: () => number,
): Promise<void> {
  const errorLine = form.querySelector<HTMLElement>(".form-error")!;
  const button = form.querySelector<HTMLButtonElement>(".entry-submit")!;
  let fields: EntryFields;
  try {
    fields = readFields(form, readAmount);
  } catch (error) {
    errorLine.textContent = userMessage(error);
    return;
  }
  const warning = futureWarning(view, fields);
  if (warning) {
    errorLine.textContent = warning;
    return;
  }
  const journal = state.journal;
  if (!journal) return;
  button.disabled = true;
  try {
    const next = savedEventDocument(journal, fields, view.editing?.id);
    const eventId = view.editing?.id ?? next.events.at(-1)!.id;
    const fromValue = visibleCloseAt(fields.date, fields.time);
    await commit(next);
    showRecorded(eventId, fields.date, fields.time, fromValue);
    closeModal();
    render();
    toast(view.editing ? "Событие обновлено. График пересчитан." : "Ещё один момент в твоей истории");
  } catch (error) {
    errorLine.textContent = userMessage(error);
    button.disabled = false;
  }
}

// --- Deleting ------------------------------------------------------------------------------------

/** Asks before an event is deleted; the deleted event stays in the document as a tombstone. */
export function deleteEvent(id: string): void {
  const event = liveEvent(id);
  if (!event) return toast(localizeUI("Событие не найдено"));
  const dialog = modal(
    localizeUI`<div class="modal-eyebrow">ИЗМЕНЕНИЕ ИСТОРИИ</div><h2 id="delete-event-title">Удалить событие?</h2><p class="delete-event-text">«${esc(event.text)}»</p><p class="modal-description">Этот и все следующие дни будут пересчитаны. Предыдущее состояние останется в резервной копии.</p><div class="form-footer"><button type="button" class="ghost-button" id="keep-event">Оставить</button><button type="button" class="danger-button" id="confirm-delete-event">Удалить</button></div>`,
    { enterConfirm: "#confirm-delete-event" },
  );
  dialog.classList.add("delete-event-modal");
  dialog.setAttribute("aria-labelledby", "delete-event-title");
  dialog.querySelector("#keep-event")!.addEventListener("click", () => closeModal());
  const confirm = dialog.querySelector<HTMLButtonElement>("#confirm-delete-event")!;
  confirm.addEventListener("click", () => {
    confirm.disabled = true;
    void (async () => {
      try {
        await commit(deletedEventDocument(state.journal!, id));
        closeModal();
        render();
        toast("Событие удалено");
      } catch (error) {
        closeModal();
        toast(error);
      }
    })();
  });
}

// --- Quick moves ---------------------------------------------------------------------------------

function reducedMotion(): boolean {
  return (
    state.journal?.settings.reducedMotion === true ||
    window.matchMedia?.("(prefers-reduced-motion: reduce)").matches === true
  );
}

// The numbers a quick move changes, read before the press and rolled to their new texts after it.
const ROLLED = {
  value: ".overview .main-value",
  change: ".overview .overview-change",
  dayTotal: "#day-panel .day-total-value > span",
} as const;
const ROW_AMOUNT = ".event-meta > .positive, .event-meta > .negative";
const CAPTION_FADE: Keyframe[] = [
  { opacity: 0.45, top: "3px" },
  { opacity: 1, top: "0px" },
];

interface ShownNumbers {
  texts: Map<string, string>;
  rows: Map<string, { amount: string; count: string }>;
}

function textOf(selector: string, root: ParentNode = document): string | undefined {
  return root.querySelector(selector)?.textContent ?? undefined;
}

function shownNumbers(): ShownNumbers {
  const texts = new Map<string, string>();
  for (const selector of Object.values(ROLLED)) {
    const text = textOf(selector);
    if (text !== undefined) texts.set(selector, text);
  }
  const rows = new Map<string, { amount: string; count: string }>();
  for (const row of document.querySelectorAll<HTMLElement>("#day-panel .event-row")) {
    rows.set(row.dataset.eventId ?? "", {
      amount: textOf(ROW_AMOUNT, row) ?? "",
      count: textOf(".quick-count", row) ?? "",
    });
  }
  return { texts, rows };
}

function roll(selector: string, from: string | undefined, root: ParentNode = document): void {
  const element = root.querySelector<HTMLElement>(selector);
  if (element && from !== undefined) rollNumber(element, from, element.textContent ?? "");
}

/** After a press: the overview rolls; on the selected day also the day total and the event's row. */
function rollQuickMove(before: ShownNumbers, eventId: string, pressedDay: string): void {
  if (reducedMotion()) return;
  roll(ROLLED.value, before.texts.get(ROLLED.value));
  roll(ROLLED.change, before.texts.get(ROLLED.change));
  if (pressedDay !== (state.selected || localDate())) return;
  roll(ROLLED.dayTotal, before.texts.get(ROLLED.dayTotal));
  const row = [...document.querySelectorAll<HTMLElement>("#day-panel .event-row")].find(
    (candidate) => candidate.dataset.eventId === eventId,
  );
  if (!row) return;
  const previous = before.rows.get(eventId);
  roll(ROW_AMOUNT, previous?.amount, row);
  roll(".quick-count", previous?.count, row);
  row.querySelector(".event-title-text")?.animate(CAPTION_FADE, { duration: 220, easing: "ease-out" });
}

// A failed save rejects all its presses with one error: it is shown once.
const reportedFailures = new WeakSet<object>();

function reportOnce(error: unknown): void {
  if (typeof error === "object" && error !== null) {
    if (reportedFailures.has(error)) return;
    reportedFailures.add(error);
  }
  render();
  toast(error);
}

/**
 * One press of a quick-move button: a tick recorded now, merged with the last press if recent. The
 * screen shows it at once; the save follows, shared with the presses made while a save runs. A press
 * that cannot be saved is taken off the screen and reported.
 */
export async function recordQuickMove(move: Direction): Promise<void> {
  const pressedAt = new Date();
  const before = shownNumbers();
  // One caption draw and one id, so that the press applied again on the stored journal gives the
  // event already on screen.
  const draw = Math.random();
  const newEventId = crypto.randomUUID();
  let result: QuickMoveResult | undefined;
  const previous = state.journal;
  // Read before the press moves the chart's window, which lets any tool go.
  const inPlace = toolsAtRest();
  const stored = commitShown((journal) => {
    result = applyQuickMove(journal, move, pressedAt, () => draw, {
      candles: candlesOf(journal),
      newEventId,
    });
    return { journal: result.journal, label: result.caption };
  });
  const shown = state.journal !== previous && result ? liveEvent(result.eventId) : undefined;
  if (result && shown) {
    showRecorded(shown.id, shown.date, shown.time, result.fromValue);
    if (inPlace) renderJournalChange();
    else render();
    // The end of the press's own work, for the quick-move benchmark.
    performance.mark("kivo:press-drawn");
    rollQuickMove(before, shown.id, shown.date);
    toast(result.caption);
  }
  try {
    await stored;
  } catch (error) {
    reportOnce(error);
  }
}

/**
 * A press worked out once on the shown journal and dropped. The first press of a session ran on code
 * the engine had not compiled yet and took twice as long on a large journal; after this one it does
 * not. Nothing is stored, drawn or kept.
 */
export function rehearseQuickMove(): void {
  const journal = state.journal;
  if (!journal) return;
  try {
    const { journal: next } = applyQuickMove(journal, "up", new Date(), Math.random, {
      candles: candlesOf(journal),
    });
    applyChange(journal, next);
  } catch {
    // A journal a press cannot move gets the press's message when it is pressed.
  }
  performance.mark("kivo:press-rehearsed");
}

// --- Random test day -----------------------------------------------------------------------------

/** The window after a test day: the new day selected, the newest test day still in view. */
function showTestDay(day: TestDay): void {
  const today = localDate();
  state.selected = day.date;
  chartView.showTestDay(
    { date: day.date, newest: day.previous ?? day.date },
    { today, nextMinute: minuteAt(today, minuteOf(localTime())) + 1 },
  );
}

/** Adds a generated test day before the earliest one; the pressed button waits meanwhile. */
export async function randomEvent(button?: HTMLButtonElement | null): Promise<void> {
  if (button) button.disabled = true;
  try {
    await flushSaves();
    const journal = state.journal;
    if (!journal) return;
    const day = addTestDay(
      journal,
      localDate(),
      Math.random,
      EVENT_EXAMPLES.map((entry) => entry.text),
    );
    await commit(day.journal);
    showTestDay(day);
    render();
    toast(localizeUI("Тестовый день: ") + shortDate(day.date) + localizeUI(" · 6 событий"));
  } catch (error) {
    toast(error);
  } finally {
    if (button?.isConnected) button.disabled = false;
  }
}

export function createEventEntry(): ShellPart<
  | "openNewEvent"
  | "openEditEvent"
  | "openDeleteEvent"
  | "quickMove"
  | "rehearseQuickMove"
  | "randomTestDay"
  | "nextChartPhrase"
> {
  return {
    actions: {
      openNewEvent: (date?: string) => eventForm(undefined, date),
      openEditEvent: (id: string) => eventForm(id),
      openDeleteEvent: deleteEvent,
      quickMove: (move) => void recordQuickMove(move),
      rehearseQuickMove,
      randomTestDay: () => void randomEvent(document.querySelector<HTMLButtonElement>("#random-event")),
      nextChartPhrase: (previous) => nextChartPhrase(previous),
    },
  };
}
