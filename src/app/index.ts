// The shell: boots the interface on the `desktop` bridge and draws the first screen.
import { language, localizeUI } from "../i18n.js";
import { welcomeEntrance } from "../welcome-animation.js";
import { obtainBridge } from "./bridge.js";
import { flushSaves, onCommitStored } from "./commit.js";
import { fatalScreen } from "./fatal.js";
import { bindGlobalKeys } from "./keys.js";
import { createChartCard } from "./chart-card.js";
import { createChartGestures } from "./chart-gestures.js";
import { createChartPanel } from "./chart-panel.js";
import { createChartTools } from "./chart-tools.js";
import { createCoinDialog } from "./coin-dialog.js";
import { createDemo } from "./demo.js";
import { createEventEntry } from "./event-dialog.js";
import { createFirstRun } from "./first-run.js";
import { renderHome } from "./home.js";
import { onboarding } from "./onboarding.js";
import { render } from "./render.js";
import { assembleShell, type Shell } from "./screens.js";
import { createSettingsDialog } from "./settings-dialog.js";
import { chartView, state } from "./state.js";
import { createSyncPanel } from "./sync-panel.js";
import { readLastAppearance, theme } from "./theme.js";
import { toast } from "./toast.js";
import { createTransfer } from "./transfer.js";
import { createTrashDialog } from "./trash-dialog.js";
import { createUpdatesDialog } from "./updates-dialog.js";
import { resetViewport } from "./viewport.js";
import { createWorkspace } from "./workspace.js";
import { userMessage } from "../user-message.js";

export { commit, flushSaves, switchGraph } from "./commit.js";
export { modal, closeModal } from "./modal.js";
export { toast } from "./toast.js";
export { theme } from "./theme.js";
export { render } from "./render.js";
export { clearFocus } from "./focus.js";
export { resetViewport } from "./viewport.js";
export { header, bindShell } from "./frame.js";
export { esc, fmt, signed, pct, direction, fullDate, shortDate } from "./format.js";
export { icon } from "./icons.js";
export { coinEditor, bindCoinEditor, coinSvg } from "../coin.js";
export { chartView, state } from "./state.js";
// A web copy served apart from its sync server is pointed at it with createAppSyncClient(origin).
export { syncJournalNow, syncChoiceDialog, createAppSyncClient } from "./sync-panel.js";
export { toolState, drawings } from "./chart-tools.js";
export { selectHover, hoverState } from "./chart-card.js";
export { setLogicalViewport, currentLogicalViewport } from "./chart-gestures.js";
export {
  currentFrame,
  drawChart,
  focusDay,
  followEvent,
  tickLiveChart,
  readChartPreferences,
} from "./chart-panel.js";
export { bindPanelLayout } from "./workspace.js";
export { chooseDay, dayData, noteDay, renderDay, toggleFavoriteDay } from "./day-panel.js";
export { renderLedger } from "./ledger.js";
export { dayForm, openDayDetails } from "./day-dialog.js";
export { eventForm, deleteEvent, recordQuickMove, randomEvent } from "./event-dialog.js";
export { openUpdates, updatesForm } from "./updates-dialog.js";
export { settingsForm } from "./settings-dialog.js";
export { coinForm } from "./coin-dialog.js";
export { onboarding } from "./onboarding.js";
export { renderHome, newGraphForm, deleteGraphForm } from "./home.js";
export { trashForm } from "./trash-dialog.js";
export { importFile, exportJournal, openBackups } from "./transfer.js";
export { applicationForm } from "./first-run.js";
export { startDemo } from "./demo.js";

const STARTER_INTERVAL = 15;
// The press worked out after start comes once the first chart is on screen and the host has heard
// of it, and before a person presses.
const REHEARSAL_DELAY_MS = 500;

/** The one place the shell is put together: every part, every action, every teardown. */
function createShell(): Shell {
  const card = createChartCard();
  const tools = createChartTools();
  const gestures = createChartGestures(tools.press);
  const chart = createChartPanel({
    frameDrawn: [card.frameDrawn, tools.frameDrawn],
    bound: [gestures.bind, tools.bind],
    holds: [card.holds, gestures.holds],
  });
  const workspace = createWorkspace({
    markup: chart.markup,
    bind: chart.bind,
    dayChosen: tools.dayChosen,
    draw: chart.draw,
  });
  const events = createEventEntry();
  const coin = createCoinDialog();
  const settings = createSettingsDialog();
  const updates = createUpdatesDialog();
  const transfer = createTransfer();
  const demo = createDemo();
  const firstRun = createFirstRun();
  const sync = createSyncPanel();
  const trash = createTrashDialog();
  const parts = [
    card,
    tools,
    chart,
    workspace,
    events,
    coin,
    settings,
    updates,
    transfer,
    demo,
    firstRun,
    sync,
    trash,
  ];
  return assembleShell({
    screens: {
      onboarding,
      home: (root) => void renderHome(root),
      ...workspace.screens,
    },
    actions: {
      ...card.actions,
      ...tools.actions,
      ...chart.actions,
      ...workspace.actions,
      ...events.actions,
      ...coin.actions,
      ...settings.actions,
      ...updates.actions,
      ...transfer.actions,
      ...demo.actions,
      ...firstRun.actions,
      ...sync.actions,
      ...trash.actions,
    },
    teardown() {
      for (const part of parts) part.teardown?.();
    },
  });
}

const shell = createShell();
/** The shell's actions and screens, for the page tests. */
export const { actions, screens } = shell;

function applyLanguage(): void {
  document.documentElement.lang = language;
  document.title = language === "en" ? "Kivo. — your personal journey" : "Kivo. — личная траектория";
  const caption = document.querySelector(".titlebar-caption");
  if (caption) caption.textContent = localizeUI(caption.textContent ?? "");
  for (const button of document.querySelectorAll(".window-controls [aria-label]")) {
    button.setAttribute("aria-label", localizeUI(button.getAttribute("aria-label") ?? ""));
  }
}

function bindWindowButtons(): void {
  document.getElementById("minimize")?.addEventListener("click", () => void state.bridge?.minimize());
  document.getElementById("maximize")?.addEventListener("click", () => void state.bridge?.maximize());
  document.getElementById("close")?.addEventListener("click", () => {
    if (state.busy) return toast("Завершаю сохранение…");
    void state.bridge?.close();
  });
  window.addEventListener("beforeunload", (event) => {
    if (!state.busy) return;
    event.preventDefault();
    event.returnValue = localizeUI("Идёт сохранение");
  });
}

function followSystemScheme(): void {
  window.matchMedia?.("(prefers-color-scheme: dark)").addEventListener("change", () => theme());
}

async function loadJournal(): Promise<void> {
  const bridge = state.bridge!;
  const loaded = await bridge.load();
  state.journal = loaded.journal ?? null;
  state.personal = state.journal;
  state.blocked = loaded.blocked === true;
  const settings = state.journal?.settings;
  if ((settings?.starter?.remaining ?? 0) > 0) {
    resetViewport(STARTER_INTERVAL);
  }
  chartView.setDensity(settings?.chartDensity);
  render();
  welcomeEntrance();
  if (loaded.notice) toast(loaded.notice);
  void loaded.laterNotice?.then((later) => {
    if (later) toast([loaded.notice, later].filter(Boolean).join("\n"));
  });
  const preferences = await bridge.preferences();
  if (preferences.initialized === false) actions.openFirstRun();
}

export async function boot(): Promise<void> {
  applyLanguage();
  actions.readChartPreferences();
  try {
    state.bridge = await obtainBridge();
    actions.createSyncClient();
    readLastAppearance();
    theme();
    onCommitStored(theme);
    state.bridge.beforeClose?.(() => flushSaves());
    followSystemScheme();
    bindGlobalKeys();
    bindWindowButtons();
    await loadJournal();
  } catch (error) {
    // Host and library messages arrive as Russian source text; interface messages are already shown
    // in the interface language, which a second pass leaves unchanged.
    fatalScreen(userMessage(error));
    return;
  }
  actions.startLiveTick();
  setTimeout(actions.rehearseQuickMove, REHEARSAL_DELAY_MS);
}

if (typeof document !== "undefined" && document.getElementById("app")) void boot();
