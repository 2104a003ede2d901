// The demonstration graph: explored in memory, with the user's look, and never stored.
import { demoJournal, localDate } from "../domain.js";
import { flushSaves } from "./commit.js";
import { render } from "./render.js";
import type { ShellPart } from "./screens.js";
import { chartView, state } from "./state.js";
import { resetViewport } from "./viewport.js";

export async function startDemo(): Promise<void> {
  await flushSaves();
  if (!state.demo) {
    state.personal = state.journal;
    state.demo = true;
  }
  const source = state.journal?.settings ?? state.startDraft;
  const journal = demoJournal();
  journal.settings.theme = source.theme;
  if (source.appearance) journal.settings.appearance = structuredClone(source.appearance);
  // The span is sized from the series on screen before the switch, as a view reset does.
  resetViewport();
  state.journal = journal;
  state.contentEpoch += 1;
  state.selected = localDate();
  chartView.showDate(state.selected);
  state.view = "chart";
  render();
}

export function createDemo(): ShellPart<"startDemo"> {
  return { actions: { startDemo: () => void startDemo() } };
}
