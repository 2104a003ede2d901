// The `desktop` object inside the desktop program: storage through the graph library on the host's
// file service, preferences, export and import, the update client and the window, all over the
// host's command channel.
import { installDesktop, type DesktopApi, type HostChannel, type Preferences } from "./desktop-api.js";
import { GraphLibrary } from "../desktop/library.js";
import { allSettled } from "../desktop/queue.js";
import type { StartResult } from "../desktop/store.js";
import { validateJournal, type Journal } from "./domain.js";
import { language, localizeUI } from "./i18n.js";
import { createFileClient, refusalText } from "./norda-files.js";
import { APP_VERSION, RELEASE_HISTORY } from "./release-history.js";
import { createUpdateClient, type PendingUpdate, type UpdateClient } from "./update-client.js";
import type { HostInvoke, UpdateOffer } from "./host-commands.js";

export const AUTO_CHECK_DELAY_MS = 1800;

export interface DesktopBridgeOptions {
  host: HostChannel;
  /** The page whose title bar becomes the drag area; none outside a page. */
  page?: Document | null;
  /** Where the read-only `desktop` property is installed. */
  target?: object;
  autoCheckDelayMs?: number;
}

/** A refusal of the host as an error carrying the host's message; the code of a file error is dropped. */
function hostError(refusal: unknown): Error {
  if (refusal instanceof Error) return refusal;
  return new Error(refusalText(refusal));
}

function markDragRegion(page: Document, preferences: Preferences): void {
  if (preferences.platform === "mobile") {
    page.documentElement.classList.add("mobile-runtime");
    return;
  }
  for (const bar of page.querySelectorAll(".titlebar")) {
    bar.setAttribute("data-norda-drag-region", "");
    for (const child of bar.children) {
      if (child.tagName === "SPAN") child.setAttribute("data-norda-drag-region", "");
    }
  }
}

function parseImported(text: unknown): Journal {
  if (typeof text !== "string") throw hostError(text);
  return validateJournal(JSON.parse(text));
}

/** Starts the library, wires the update client, installs `desktop` and tells the host the page is ready. */
export async function startDesktopBridge(options: DesktopBridgeOptions): Promise<DesktopApi> {
  const { host } = options;
  const page = options.page === undefined ? (globalThis.document ?? null) : options.page;
  const autoCheckDelay = options.autoCheckDelayMs ?? AUTO_CHECK_DELAY_MS;

  const command: HostInvoke = async (name, ...args) => {
    try {
      return await host.invoke(name, ...args);
    } catch (refusal) {
      throw hostError(refusal);
    }
  };

  const library = new GraphLibrary(
    "",
    validateJournal,
    createFileClient((name, args) => host.invoke(name, args)),
  );
  // Neither needs the other: both reach the host in the same round, which the first screen waits for.
  const [initial, preferences] = await allSettled<[StartResult, Preferences]>([
    library.init(),
    command("preferences"),
  ]);
  let appPreferences = preferences;
  if (page) markDragRegion(page, appPreferences);

  let flushUi: () => Promise<void> | void = () => undefined;
  async function flushEverything(): Promise<void> {
    await flushUi();
    await library.idle();
  }

  function pendingUpdateOf(offer: UpdateOffer): PendingUpdate {
    return {
      version: offer.displayVersion ?? offer.version,
      async download(onProgress) {
        const stopListening = host.listen("portable-update-progress", (payload) =>
          onProgress(payload as Parameters<typeof onProgress>[0]),
        );
        try {
          await command("download_portable_update");
        } finally {
          stopListening();
        }
      },
      async install() {
        await command("install_portable_update");
      },
    };
  }

  // The host replaces its own executable and restarts the program itself.
  const updateClient: UpdateClient = createUpdateClient({
    check: async () => {
      const offer = await command("check_portable_update");
      return offer ? pendingUpdateOf(offer) : null;
    },
    relaunch: () => undefined,
    getPreferences: () => appPreferences,
    version: APP_VERSION,
    history: RELEASE_HISTORY,
    flush: flushEverything,
    setUp: host.updatesConfigured !== false,
  });

  let autoCheckTimer: ReturnType<typeof setTimeout> | null = null;
  const autoCheckAllowed = () => appPreferences.autoUpdates === true && !appPreferences.portable;
  async function runAutoCheck(): Promise<void> {
    autoCheckTimer = null;
    if (!autoCheckAllowed()) return;
    const status = await updateClient.checkUpdate();
    page?.querySelector("#updates")?.classList.toggle("update-ready", status.state === "available");
  }
  function scheduleAutoCheck(): void {
    if (autoCheckTimer !== null || !autoCheckAllowed()) return;
    autoCheckTimer = setTimeout(() => void runAutoCheck(), autoCheckDelay);
  }
  scheduleAutoCheck();

  async function close(): Promise<void> {
    await flushEverything();
    await command("window_action", { action: "close" });
  }

  const desktop: DesktopApi = {
    beforeClose(flush: unknown) {
      if (typeof flush === "function") flushUi = flush as () => Promise<void>;
    },
    load: async () => ({ ...initial, journal: library.current }),
    save: (journal, expectedRevision, replace) => library.save(journal, expectedRevision, replace),
    graphs: () => library.list(),
    createGraph: (journal) => library.create(journal),
    openGraph: (id) => library.open(id),
    deleteGraph: (id) => library.remove(id),
    trash: () => library.trash(),
    restoreGraph: (id) => library.restore(id),
    async preferences() {
      appPreferences = await command("preferences");
      return appPreferences;
    },
    async configure(changes) {
      appPreferences = await command("configure", { data: changes });
      scheduleAutoCheck();
      return appPreferences;
    },
    async export() {
      await library.idle();
      const current = library.current;
      if (!current) throw new Error(localizeUI("Сначала создай график"));
      return command("export_journal", { data: JSON.stringify(current, null, 2) });
    },
    async import() {
      const answer = await command("import_journal");
      return answer === null ? null : parseImported(answer);
    },
    backups: () => command("open_backups"),
    updateState: () => updateClient.updateState(),
    checkUpdate: () => updateClient.checkUpdate(),
    downloadUpdate: () => updateClient.downloadUpdate(),
    installUpdate: () => updateClient.installUpdate(),
    async minimize() {
      await command("window_action", { action: "minimize" });
    },
    async maximize() {
      await command("window_action", { action: "maximize" });
    },
    close,
    chartPainted() {
      void command("first_chart").catch(() => undefined);
    },
  } satisfies DesktopApi;

  installDesktop(desktop, options.target);
  // A failed flush keeps the window open; the failure has already reached the screen that saved.
  host.listen("native-close-request", () => void close().catch(() => undefined));
  // The language goes with every load; a change of language reloads the page, so it is told too.
  await command("ui_ready", { language });
  return desktop;
}
