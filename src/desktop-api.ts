// The `desktop` object through which the interface reaches storage and the host. The desktop host
// and the browser each install one before the shell draws its first screen.
import type { GraphSummary, TrashEntry } from "../desktop/library.js";
import type { Journal } from "./domain.js";
import type { HostInvoke } from "./host-commands.js";
import type { ReleaseEntry } from "./release-history.js";

export type { GraphSummary, TrashEntry };

export interface LoadResult {
  journal: Journal | null;
  blocked?: boolean;
  notice?: string | null;
  /** A notice of start work that finishes after the first screen. */
  laterNotice?: Promise<string | undefined>;
}

export interface Preferences {
  initialized: boolean;
  autoStart: boolean;
  tray: boolean;
  autoUpdates: boolean;
  shortcutTarget?: string;
  desktopShortcutExists?: boolean;
  desktopShortcutMatches?: boolean;
  platform: string;
  portable?: boolean;
  dataPath?: string;
  executable?: string;
}

export interface UpdateStatus {
  state: string;
  version: string;
  history: ReleaseEntry[];
  message: string;
  targetVersion?: string;
}

export interface DesktopApi {
  beforeClose?(flush: () => Promise<void>): void;
  /** Tells the host the first chart is on screen (its start-up mark). */
  chartPainted?(): void;
  load(): Promise<LoadResult>;
  save(journal: Journal, expectedRevision: number, replace: boolean): Promise<Journal>;
  graphs(): Promise<GraphSummary[]>;
  createGraph(journal: Journal): Promise<Journal>;
  openGraph(id: string): Promise<Journal>;
  deleteGraph(id: string): Promise<Journal | null>;
  trash(): Promise<TrashEntry[]>;
  restoreGraph(id: string): Promise<Journal>;
  preferences(): Promise<Preferences>;
  configure(changes: Record<string, unknown>): Promise<Preferences>;
  export(): Promise<unknown>;
  import(): Promise<Journal | null>;
  backups(): Promise<unknown>;
  updateState(): Promise<UpdateStatus>;
  checkUpdate(): Promise<UpdateStatus>;
  downloadUpdate(): Promise<UpdateStatus>;
  installUpdate(): Promise<UpdateStatus>;
  minimize(): Promise<void> | void;
  maximize(): Promise<void> | void;
  close(): Promise<void> | void;
}

/** The host's command channel, present only inside the desktop program. */
export interface HostChannel {
  invoke: HostInvoke;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /** The deployment's sync server origin, "" when this copy has none. */
  syncOrigin?: string;
  /** False when this copy was built without a release location to look for updates at. */
  updatesConfigured?: boolean;
}

declare global {
  interface Window {
    desktop?: DesktopApi;
    __kivoHost?: HostChannel;
  }
}

/** Installs the one `desktop` object; it can be neither replaced nor changed afterwards. */
export function installDesktop(desktop: DesktopApi, target: object = globalThis): DesktopApi {
  const frozen = Object.freeze(desktop);
  Object.defineProperty(target, "desktop", {
    value: frozen,
    writable: false,
    configurable: false,
    enumerable: true,
  });
  return frozen;
}
