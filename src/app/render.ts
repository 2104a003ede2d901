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
 * last call keep their observations: after a press only the changed days are built again, on the
 * same list (the shown observations are this list alone, and copying 100 000 of them cost a press
 * more than building its day).
 */
export function observationsOf(candles: DayCandle[]): Observation[] {
  let shared = 0;
  let kept = 0;
  const previous = observed?.candles ?? [];
  while (shared < candles.length && candles[shared] === previous[shared]) {
    kept += candles[shared]!.events.length;
    shared++;
  }
  const observations = observed?.observations ?? [];
  observations.length = kept;
  for (let at = shared; at < candles.length; at++) {
    const candle = candles[at]!;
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

  showCandles();
  theme();
  document.body.classList.toggle("chart-expanded", view === "chart" && state.expandedChart);
  const layout = view === "chart" ? screens.chartLayout() : screens.journalLayout();
  const [top, values, bottom] = [header(), overview(), footer()];
  rendered = view === "chart" ? { frame: frameMarkup(top, layout, bottom), overview: values } : null;
  root.innerHTML = `<div class="shell">${top}<main class="workspace">${values}${layout}</main>${bottom}</div>`;
  bindShell();
  if (view === "chart") screens.bindChart();
  else screens.bindJournal();
}

function showCandles(): void {
  state.candles = candlesOf(state.journal!);
  state.observations = observationsOf(state.candles);
}

// The chart screen's markup at its last whole render: the frame around the overview, and the overview.
let rendered: { frame: string; overview: string } | null = null;

// Every chart frame sets the range button's state itself, and a press holds the range still for its
// event: the state written in the markup does not tell two frames apart.
const RANGE_PRESSED = /(id="auto-range"[^>]*) aria-pressed="(?:true|false)"/;

function frameMarkup(top: string, layout: string, bottom: string): string {
  return `${top}\n${layout.replace(RANGE_PRESSED, "$1")}\n${bottom}`;
}

// The overview's parts that show the journal's value; none of them has bindings.
const VALUE_PARTS = ".instrument-value, .market-summary";

/** The first element the markup makes, outside the page. */
export function elementOf(markup: string): Element | null {
  const template = document.createElement("template");
  template.innerHTML = markup;
  return template.content.firstElementChild;
}

function partsOf(markup: string): Element[] {
  return [...(elementOf(markup)?.children ?? [])];
}

/**
 * The parts of the shown overview whose markup changed, each beside its new version, when only value
 * parts changed; null otherwise. Markup is compared, as the shown parts carry what binding added.
 */
function changedValues(root: HTMLElement, from: string, to: string): [Element, Element][] | null {
  const shown = root.querySelector(".overview")?.children;
  const [before, after] = [partsOf(from), partsOf(to)];
  if (!shown || shown.length !== before.length || before.length !== after.length) return null;
  const changed = after.flatMap((part, at): [Element, Element][] =>
    before[at]!.isEqualNode(part) ? [] : [[shown[at]!, part]],
  );
  return changed.every(([part]) => part.matches(VALUE_PARTS)) ? changed : null;
}

/**
 * The chart screen after a change of its journal that leaves everything else as it was (a quick-move
 * press with no tool under way): the same screen as a whole render, but only the overview's value, the
 * chart, the day panel and the ledger are drawn again; the frame, its controls, their bindings and the
 * focus stay. Whatever else would change is rendered whole.
 */
export function renderJournalChange(): void {
  const root = app();
  const journal = state.journal;
  const sameScreen =
    root !== null &&
    journal !== null &&
    state.view === "chart" &&
    state.renderedView === "chart" &&
    state.renderedGraph === journal.id &&
    root.querySelector(".shell") !== null;
  if (!sameScreen) return render();
  showCandles();
  const { screens } = shell();
  const values = overview();
  const sameFrame = rendered?.frame === frameMarkup(header(), screens.chartLayout(), footer());
  const changed = sameFrame ? changedValues(root, rendered!.overview, values) : null;
  if (!changed) return render();
  rendered!.overview = values;
  hideHelp();
  clearFocus();
  theme();
  for (const [before, after] of changed) before.replaceWith(after);
  screens.redrawChart();
}
