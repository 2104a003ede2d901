// The render dispatcher: every screen change rebuilds the current screen from state.
import { type DayCandle } from "../domain.js";
import { candlesOf } from "../journal-change.js";
import { minuteOf } from "../intraday.js";
import { minuteAt } from "../timeline.js";
import { hideHelp } from "../tool-help.js";
import { clearFocus } from "./focus.js";
import { bindShell, footer, header, overview } from "./frame.js";
import { shell } from "./screens.js";
import { state, type Observation } from "./state.js";
import { CHART_PHRASE_KEY, readStored, writeStored } from "./storage.js";
import { theme } from "./theme.js";

// The observations last built, and the candles they were built from.
let observed: { candles: DayCandle[]; observations: Observation[] } | null = null;

/**
 * Every event of the candles as an observation, in order. Candles that are the very objects of the
 * last call keep their observations: after a press only the changed days are built again.
 */
export function observationsOf(candles: DayCandle[]): Observation[] {
  let shared = 0;
  let kept = 0;
  const previous = observed?.candles ?? [];
  while (shared < candles.length && candles[shared] === previous[shared]) {
    kept += candles[shared]!.events.length;
    shared++;
  }
  const observations = (observed?.observations ?? []).slice(0, kept);
  for (const candle of candles.slice(shared)) {
    for (const event of candle.events) {
      observations.push({
        date: candle.date,
        at: minuteAt(candle.date, minuteOf(event.time ?? "12:00")),
        event,
      });
    }
  }
  observed = { candles, observations };
  return observations;
}

function drawChartPhrase(): void {
  const previous = readStored(CHART_PHRASE_KEY) ?? (state.chartPhrase || null);
  const next = shell().actions.nextChartPhrase(previous);
  state.chartPhrase = next;
  writeStored(CHART_PHRASE_KEY, next);
}

function app(): HTMLElement | null {
  return document.getElementById("app");
}

export function render(): void {
  const root = app();
  if (!root) return;
  const journal = state.journal;
  const view = journal ? state.view : null;
  if (journal && view === "chart" && (state.renderedView !== "chart" || state.renderedGraph !== journal.id)) {
    drawChartPhrase();
  }
  state.renderedView = view;
  state.renderedGraph = journal?.id ?? null;
  const { screens, teardown } = shell();
  teardown();
  hideHelp();
  document.body.dataset.view = view ?? "onboarding";
  clearFocus();

  if (!journal) {
    theme();
    return screens.onboarding(root);
  }
  if (view === "home") {
    theme();
    return screens.home(root);
  }

  state.candles = candlesOf(journal);
  state.observations = observationsOf(state.candles);
  theme();
  document.body.classList.toggle("chart-expanded", view === "chart" && state.expandedChart);
  const layout = view === "chart" ? screens.chartLayout() : screens.journalLayout();
  root.innerHTML = `<div class="shell">${header()}<main class="workspace">${overview()}${layout}</main>${footer()}</div>`;
  bindShell();
  if (view === "chart") screens.bindChart();
  else screens.bindJournal();
}
