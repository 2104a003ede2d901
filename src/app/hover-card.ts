// The markup of the hover card: what one bar (or a whole empty stretch of minutes) holds, with
// the real values even when the picture is smoothed.
import { percentage } from "../domain.js";
import { localizeInContext, localizeUI } from "../i18n.js";
import type { Bar } from "../intraday.js";
import { candleTitle } from "../timeline.js";
import { direction, esc, fmt, fullDate, pct, shortDate, signed } from "./format.js";
import type { Observation } from "./state.js";

export interface CardInput {
  bars: readonly Bar[];
  /** First and last index of the stretch the card explains; a single bar has first = last. */
  run: [number, number];
  index: number;
  pinned: boolean;
  grouping: boolean;
  heikin: boolean;
  observations: readonly Observation[];
}

function isEmptyMinute(bar: Bar): boolean {
  return bar.from !== undefined && !bar.recorded;
}

function changeLine(delta: number, percent: number | null): string {
  const missing =
    percent === null
      ? `<p class="card-note">${esc(localizeUI("Процент не определён: начальное значение равно нулю."))}</p>`
      : "";
  return `<p class="card-change ${direction(delta)}">${esc(signed(delta))} (${esc(pct(percent))})</p>${missing}`;
}

function values(pairs: [string, string][]): string {
  return `<dl class="card-values">${pairs.map(([name, value]) => `<div><dt>${esc(localizeUI(name))}</dt><dd>${esc(value)}</dd></div>`).join("")}</dl>`;
}

/** The most event rows a card lists, and the most of a day note it quotes; the day shows all. */
export const CARD_EVENT_ROWS = 6;
const CARD_NOTE_CHARS = 200;

/** The line that counts the events a card leaves out. */
export function moreEventsText(hidden: number): string {
  return localizeUI`Ещё событий: ${hidden}`;
}

function moreEvents(hidden: number): string {
  return hidden > 0 ? `<p class="card-more" data-hidden="${hidden}">${esc(moreEventsText(hidden))}</p>` : "";
}

function eventRows(bar: Bar): string {
  const live = bar.events.filter((event) => !event.deletedAt);
  if (live.length === 0) {
    const empty = bar.recorded ? "День сохранён без событий." : "В этот день пока нет записей.";
    return `<p class="card-empty">${esc(localizeUI(empty))}</p>`;
  }
  const rows = live.slice(0, CARD_EVENT_ROWS).map((event) => {
    const prefix = bar.aggregate ? `${shortDate(event.date)} · ` : "";
    const percent = percentage(event.delta, event.before);
    return `<li><span>${esc(prefix + event.text)}</span> <span class="${direction(event.delta)}">${esc(signed(event.delta))} (${esc(pct(percent))})</span></li>`;
  });
  return `<ul class="card-events">${rows.join("")}</ul>${moreEvents(live.length - rows.length)}`;
}

/** A day note as the card quotes it: whole when short, else its start and an ellipsis. */
function quotedNote(note: string): string {
  if (note.length <= CARD_NOTE_CHARS) return note;
  return `${note.slice(0, CARD_NOTE_CHARS).trimEnd()}…`;
}

/** The real events just before and after a moment, by binary search of the observations. */
export function neighbours(
  observations: readonly Observation[],
  from: number,
): { previous: Observation | undefined; next: Observation | undefined } {
  let low = 0;
  let high = observations.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (observations[middle]!.at < from) low = middle + 1;
    else high = middle;
  }
  return { previous: observations[low - 1], next: observations[low] };
}

function momentText(observation: Observation): string {
  return `${shortDate(observation.date)} ${observation.event.time ?? ""}`;
}

function neighbourRows(previous: Observation | undefined, next: Observation | undefined): string {
  const row = (title: string, observation: Observation | undefined, none: string) =>
    `<div class="card-neighbour"><span class="card-eyebrow">${esc(localizeUI(title))}</span><span>${
      observation ? esc(`${momentText(observation)} · ${observation.event.text}`) : esc(localizeUI(none))
    }</span></div>`;
  return (
    row("Предыдущее событие", previous, "Начало истории") + row("Следующее событие", next, "Пока не записано")
  );
}

function dateLine(input: CardInput, bar: Bar, around: ReturnType<typeof neighbours> | null): string {
  if (around && input.grouping) {
    const previous = around.previous
      ? momentText(around.previous)
      : localizeInContext("начало истории|Начало");
    const next = around.next ? momentText(around.next) : localizeUI("сейчас");
    return `${previous} — ${next}`;
  }
  if (bar.from !== undefined) return `${shortDate(bar.date)} · ${bar.time ?? ""}–${bar.endTime ?? ""}`;
  if (bar.aggregate) return `${shortDate(bar.date)} — ${fullDate(bar.endDate ?? bar.date)}`;
  return shortDate(bar.date);
}

function minuteChange(bar: Bar): { delta: number; percent: number | null } {
  const delta = bar.realDelta ?? bar.delta;
  const base = bar.events[0]?.before ?? bar.open;
  return { delta, percent: percentage(delta, base) };
}

function title(bar: Bar, emptyStretch: boolean, grouping: boolean): string {
  if (bar.starter) return localizeUI("Стартовый ритм");
  if (emptyStretch && grouping) return localizeUI("Промежутки · весь участок");
  if (emptyStretch) return localizeUI(bar.synthetic ? "Промежутки" : "Без новых событий");
  return candleTitle(bar);
}

function interpolationNote(bar: Bar, emptyStretch: boolean): string {
  if (bar.starter) {
    return localizeUI(
      "Временный рисунок, не событие. Новая запись убирает одну стартовую свечу. Итог не меняется.",
    );
  }
  if (emptyStretch && bar.synthetic)
    return localizeUI("Визуальная интерполяция. Эти колебания не меняют итог дня.");
  return "";
}

/** The card's inner markup: top line, scrollable body, values and the day button. */
export function cardMarkup(input: CardInput): string {
  const bar = input.bars[input.index]!;
  const emptyStretch = isEmptyMinute(bar);
  const around = emptyStretch ? neighbours(input.observations, bar.from!) : null;
  const [first, last] = input.run;
  const stretch = emptyStretch && input.grouping;
  const pinLabel = input.pinned ? "Открепить" : "Закрепить";
  const top = `<div class="card-top"><span class="card-date">${esc(dateLine(input, bar, around))}</span><button type="button" id="pin-hover" class="ghost-button" aria-pressed="${input.pinned}">${esc(localizeUI(pinLabel))}</button></div>`;
  const change = bar.from !== undefined ? minuteChange(bar) : { delta: bar.delta, percent: bar.percent };
  const visual = stretch
    ? `<p class="card-eyebrow">${esc(localizeUI`ВИЗУАЛЬНАЯ СВЕЧА · ${bar.time ?? ""}–${bar.endTime ?? ""}`)}</p>`
    : "";
  const heikin = input.heikin
    ? `<p class="card-note card-aside">${esc(localizeUI("Heikin Ashi сглаживает рисунок свечей. Здесь показаны реальные значения и события."))}</p>`
    : "";
  const note = interpolationNote(bar, emptyStretch);
  const dayNote = bar.note ? `<p class="card-day-note">${esc(quotedNote(bar.note))}</p>` : "";
  const events = bar.starter ? "" : around ? neighbourRows(around.previous, around.next) : eventRows(bar);
  const body = `<div class="hover-scroll" tabindex="0"><h4 class="card-title">${esc(title(bar, emptyStretch, input.grouping))}</h4>${heikin}${visual}${changeLine(change.delta, change.percent)}${note ? `<p class="card-note">${esc(note)}</p>` : ""}${dayNote}${events}</div>`;
  const numbers: [string, string][] = stretch
    ? [
        ["Начало", fmt(input.bars[first]!.open)],
        ["Итог", fmt(input.bars[last]!.close)],
        ["Свечей", String(last - first + 1)],
      ]
    : [
        ["Начало", fmt(bar.open)],
        ["Итог", fmt(bar.close)],
        ["Мин.", fmt(bar.low)],
        ["Макс.", fmt(bar.high)],
      ];
  const open = `<button type="button" id="open-hover-day" class="ghost-button">${esc(localizeUI("Открыть день"))}</button>`;
  return top + body + values(numbers) + open;
}
