// The shell's shape: the screens drawn into #app, the actions that buttons, keys and the boot
// sequence reach, and what the parts let go before each render. Each part's create function
// returns its share; src/app/index.ts assembles them, and every action is required there.
import type { SettingsTab } from "./settings-draft.js";

export interface Screens {
  /** Whole-page screens drawn into #app instead of the frame. */
  onboarding(root: HTMLElement): void;
  home(root: HTMLElement): void;
  /** Markup inside the frame's main, after the overview bar. */
  chartLayout(): string;
  journalLayout(): string;
  bindChart(): void;
  bindJournal(): void;
  /** The chart screen's journal changed: the chart, the day panel and the ledger drawn again in place. */
  redrawChart(): void;
}

/** Operations that buttons, keys and the boot sequence reach. */
export interface ShellActions {
  openNewEvent(date?: string): void;
  openEditEvent(id: string): void;
  openDeleteEvent(id: string): void;
  randomTestDay(): void;
  quickMove(direction: "up" | "down"): void;
  /** A press worked out on the shown journal and dropped: nothing is stored or drawn. */
  rehearseQuickMove(): void;
  openCoinDialog(welcome?: boolean): void;
  /** Opens the settings dialog, on `tab` when one is named ("application": startup and tray). */
  openSettings(tab?: SettingsTab): void;
  openUpdates(): void;
  exportJournal(): void;
  importJournal(): void;
  openBackups(): void;
  startDemo(): void;
  openFirstRun(): void;
  undoChartTool(): void;
  escapeChart(): void;
  pointerDown(event: PointerEvent): void;
  /** A drawing in progress is let go (the view was reset). */
  cancelDrawing(): void;
  /** The chart's hover card, pin and focus layer go. */
  dropChartFocus(): void;
  /** The day panel and ledger show the newly selected day. */
  refreshDayPanel(): void;
  /** The day panel and ledger are drawn again where shown. */
  refreshDayViews(): void;
  nextChartPhrase(previous: string | null): string;
  readChartPreferences(): void;
  startLiveTick(): void;
  createSyncClient(): void;
  /** Day journal: the day dialogs. */
  openDayForm(date: string): void;
  openDayDetails(date: string): void;
  /** The sync panel's markup and its wiring, for the settings dialog's data tab. */
  syncPanel(): string;
  bindSyncPanel(root: ParentNode): void;
  openTrash(): void;
}

export interface Shell {
  readonly screens: Screens;
  readonly actions: ShellActions;
  /** Called before every render: panels, menus and observers of the last screen let go. */
  teardown(): void;
}

/** What one part of the shell brings: some of the actions and what it lets go before a render. */
export interface ShellPart<K extends keyof ShellActions> {
  actions: Pick<ShellActions, K>;
  teardown?(): void;
}

let assembled: Shell | null = null;

/** Keeps the shell index.ts assembled; parts reach it from their handlers. */
export function assembleShell(shell: Shell): Shell {
  assembled = shell;
  return shell;
}

/** The assembled shell. Handlers run after index.ts built it; before that a call is a fault. */
export function shell(): Shell {
  if (!assembled) throw new Error("The shell is used before src/app/index.ts assembled it");
  return assembled;
}
