// The one application state of the interface. Nothing of it is stored except through commit and
// the guarded local-storage keys.
import { localDate, type DayCandle, type Journal, type JournalSettings } from "../domain.js";
import { ChartView, type ChartViewFields } from "../chart-view-model.js";
import type { Appearance } from "../themes.js";
import type { DesktopApi } from "../desktop-api.js";

export type View = "chart" | "journal" | "home";

export interface StartDraft {
  name: string;
  initial: string;
  theme: JournalSettings["theme"];
  appearance?: Appearance;
  reducedMotion: boolean;
}

export interface Observation {
  date: string;
  at: number;
  event: DayCandle["events"][number];
}

/** Set by the event entry so that the next frame plays the recorded event's impulse. */
export interface PendingEventAnimation {
  graphId: string;
  eventId: string;
  fromValue?: number;
}

/** The chart's view fields are read here and changed only through `chartView`. */
export interface AppState extends Readonly<ChartViewFields> {
  bridge: DesktopApi | null;
  journal: Journal | null;
  personal: Journal | null;
  demo: boolean;
  blocked: boolean;
  busy: boolean;
  view: View;
  selected: string;
  /** The measuring tool: its chosen bar indices, or null while it is off. */
  measuring: { start: number | null; end: number | null } | null;
  candles: DayCandle[];
  observations: Observation[];
  previewSettings: JournalSettings | null;
  startDraft: StartDraft;
  pendingImport: Journal | null;
  ledgerView: string;
  favoriteLimit: number;
  summaryPeriod: string;
  summaryAnchor: string | null;
  noteDrafts: Map<string, string>;
  noteSelection: Map<string, string>;
  chartStyle: string;
  expandedChart: boolean;
  saveQueue: Promise<unknown>;
  pendingSaves: number;
  /** Counts every change that landed (any commit, any graph switch); whole documents check it. */
  contentEpoch: number;
  renderedView: View | null;
  renderedGraph: string | null;
  chartPhrase: string;
  showAverage: boolean;
  averagePeriods: number[];
  averageLength: number;
  showBase: boolean;
  percentAxis: boolean;
  groupMoments: boolean;
  pendingEventAnimation: PendingEventAnimation | null;
}

export function defaultStartDraft(): StartDraft {
  return {
    name: "LIFEUSDT",
    initial: "100",
    theme: "dark",
    appearance: { palette: "amber", chartColors: "classic" },
    reducedMotion: false,
  };
}

type StateFields = Omit<AppState, keyof ChartViewFields> & ChartViewFields;

export function createState(): AppState {
  return createFields();
}

function createFields(): StateFields {
  const today = localDate();
  return {
    bridge: null,
    journal: null,
    personal: null,
    demo: false,
    blocked: false,
    busy: false,
    view: "chart",
    selected: today,
    interval: 1440,
    span: 45,
    end: today,
    intradayCount: 168 * 60,
    intradayEnd: null,
    horizontalViewport: null,
    autoRange: true,
    autoLayout: true,
    manualPriceRange: null,
    measuring: null,
    candles: [],
    observations: [],
    previewSettings: null,
    startDraft: defaultStartDraft(),
    pendingImport: null,
    ledgerView: "events",
    favoriteLimit: 30,
    summaryPeriod: "week",
    summaryAnchor: null,
    noteDrafts: new Map(),
    noteSelection: new Map(),
    chartStyle: "candles",
    expandedChart: false,
    saveQueue: Promise.resolve(),
    pendingSaves: 0,
    contentEpoch: 0,
    renderedView: null,
    renderedGraph: null,
    chartPhrase: "",
    showAverage: false,
    averagePeriods: [14],
    averageLength: 14,
    showBase: false,
    percentAxis: false,
    groupMoments: true,
    pendingEventAnimation: null,
  };
}

const fields = createFields();
export const state: AppState = fields;
/** The one writer of the chart's view fields of `state`. */
export const chartView = new ChartView(fields);
