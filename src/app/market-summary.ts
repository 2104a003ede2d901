// The visible-range metrics of the overview bar: highest, lowest and turnover of the real bars.
import { localizeUI } from "../i18n.js";
import type { Bar } from "../intraday.js";
import { rangePeriod, visibleSummary, visibleTurnover } from "../market-summary.js";
import { esc, fmt } from "./format.js";

function metric(label: string, attribute: string, value: number | null, title = ""): string {
  const shown = value === null ? "—" : fmt(value);
  const data = value === null ? "" : ` ${attribute}="${value}"`;
  const tip = title ? ` title="${esc(title)}"` : "";
  return `<div class="summary-metric"${tip}><span class="eyebrow">${esc(label)}</span><strong${data}>${shown}</strong></div>`;
}

export function marketSummaryMarkup(bars: readonly Bar[]): string {
  const summary = visibleSummary(bars);
  // A no-break space keeps the period's number beside its unit when a narrow label wraps.
  const period = rangePeriod(summary.minutes).replace(/ /g, "\u00a0");
  const turnover = bars.length ? visibleTurnover(bars) : null;
  return [
    metric(localizeUI`Макс. за ${period}`, "data-visible-max", summary.max),
    metric(localizeUI`Мин. за ${period}`, "data-visible-min", summary.min),
    metric(
      localizeUI`Оборот за ${period}`,
      "data-turnover",
      turnover,
      localizeUI("Сумма изменений по модулю на видимом участке графика"),
    ),
  ].join("");
}
