// The interface side of self-update: one status with a user-facing message, and no two update
// operations at once, so an offer is never replaced while its bytes are downloaded or installed.
import { localizeUI } from "./i18n.js";
import type { ReleaseEntry } from "./release-history.js";

export type UpdateStateName =
  | "unavailable"
  | "idle"
  | "checking"
  | "available"
  | "current"
  | "downloading"
  | "downloaded"
  | "installing"
  | "installed"
  | "error";

export interface UpdateStatus {
  state: UpdateStateName;
  version: string;
  history: ReleaseEntry[];
  message: string;
  targetVersion?: string;
}

export interface ProgressEvent {
  event: string;
  data?: { contentLength?: number; chunkLength?: number };
}

export interface PendingUpdate {
  version: string;
  download(onProgress: (progress: ProgressEvent) => void): Promise<void>;
  install(): Promise<void>;
}

export interface UpdatePreferences {
  platform?: string;
  portable?: boolean;
}

export interface UpdateClientOptions {
  check(): Promise<PendingUpdate | null | undefined>;
  relaunch(): Promise<void> | void;
  getPreferences(): Promise<UpdatePreferences> | UpdatePreferences;
  version: string;
  history: ReleaseEntry[];
  flush?: () => Promise<void> | void;
  /** False for a copy built without a release location: there is nowhere to look for updates. */
  setUp?: boolean;
}

export interface UpdateClient {
  updateState(): Promise<UpdateStatus>;
  checkUpdate(): Promise<UpdateStatus>;
  downloadUpdate(): Promise<UpdateStatus>;
  installUpdate(): Promise<UpdateStatus>;
}

interface StateRecord {
  state: UpdateStateName;
  message: string;
  targetVersion?: string;
}

function reasonOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && "message" in error) return String(error.message);
  return String(error);
}

const UNAVAILABLE_MESSAGE = "Обновления доступны в официальной Windows-версии приложения.";
/** A Linux copy the system installed: the package manager brings its updates. */
export const PACKAGED_MESSAGE = "Эту копию установил менеджер пакетов: обновляй её тем же способом.";
const NOT_SET_UP_MESSAGE =
  "Обновления в этой копии Kivo. не настроены, поэтому проверить их отсюда нельзя. Дневник от этого не зависит и работает как обычно.";

export function createUpdateClient(options: UpdateClientOptions): UpdateClient {
  const flush = options.flush ?? (() => undefined);
  let pending: PendingUpdate | null = null;
  let checking: Promise<StateRecord> | null = null;
  let operation: Promise<UpdateStatus> | null = null;
  let status: StateRecord | null = null;

  function statusOf(record: StateRecord): UpdateStatus {
    const out: UpdateStatus = {
      state: record.state,
      version: options.version,
      history: options.history,
      message: record.message,
    };
    if (record.targetVersion !== undefined) out.targetVersion = record.targetVersion;
    return out;
  }

  function setState(state: UpdateStateName, message: string, targetVersion?: string): StateRecord {
    status = targetVersion === undefined ? { state, message } : { state, message, targetVersion };
    return status;
  }

  function unavailable(message: string): StateRecord {
    return { state: "unavailable", message: localizeUI(message) };
  }

  /** The "unavailable" state when this copy does not update itself, else null. */
  async function unsupported(): Promise<StateRecord | null> {
    const preferences = await options.getPreferences();
    if (preferences.platform === "linux" && preferences.portable) return unavailable(PACKAGED_MESSAGE);
    if (preferences.platform === "mobile" || preferences.portable) return unavailable(UNAVAILABLE_MESSAGE);
    return options.setUp === false ? unavailable(NOT_SET_UP_MESSAGE) : null;
  }

  function current(): StateRecord {
    return (
      status ?? {
        state: "idle",
        message: localizeUI("Нажми «Проверить обновления», чтобы узнать о новой версии."),
      }
    );
  }

  function isFinalForChecks(): boolean {
    return status?.state === "downloaded" || status?.state === "installed";
  }

  async function runCheck(): Promise<StateRecord> {
    setState("checking", localizeUI("Проверяю обновления…"));
    pending = null;
    try {
      const offer = await options.check();
      if (!offer) return setState("current", localizeUI("У тебя установлена последняя версия."));
      pending = offer;
      return setState(
        "available",
        localizeUI`Доступна версия ${offer.version}. Сначала загрузка, установка начнётся только после подтверждения.`,
        offer.version,
      );
    } catch (error) {
      return setState("error", localizeUI`Не удалось проверить обновления: ${reasonOf(error)}`);
    }
  }

  // Called only through exclusive(), which has already answered "unavailable" where it applies.

  /** The inner check, shared while it runs so that two callers never issue two checks. */
  async function innerCheck(): Promise<StateRecord> {
    if (isFinalForChecks()) return current();
    if (!checking) checking = runCheck().finally(() => (checking = null));
    return checking;
  }

  /**
   * The listener of one download. The host may still deliver events after the download has
   * settled; they must neither rewrite the finished state's message nor count towards a retry.
   */
  function progressOf(): { listener(progress: ProgressEvent): void; settle(): void } {
    let received = 0;
    let total = 0;
    let settled = false;
    return {
      listener(progress) {
        if (settled) return;
        if (progress.event === "Started") {
          total = progress.data?.contentLength ?? 0;
        } else if (progress.event === "Progress") {
          received += progress.data?.chunkLength ?? 0;
          if (total > 0 && status) {
            const percent = Math.min(100, Math.floor((received / total) * 100));
            status = { ...status, message: localizeUI`Загружено ${percent}%.` };
          }
        }
      },
      settle() {
        settled = true;
      },
    };
  }

  async function download(): Promise<StateRecord> {
    if (isFinalForChecks()) return current();
    if (!pending) {
      const checked = await innerCheck();
      if (!pending) return checked;
    }
    const offer: PendingUpdate = pending;
    const progress = progressOf();
    setState("downloading", localizeUI("Загружаю обновление…"));
    try {
      await offer.download(progress.listener);
      return setState(
        "downloaded",
        localizeUI`Версия ${offer.version} загружена и проверена. Подтверди перезапуск для установки.`,
        offer.version,
      );
    } catch (error) {
      return setState("error", localizeUI`Не удалось загрузить обновление: ${reasonOf(error)}`);
    } finally {
      progress.settle();
    }
  }

  async function install(): Promise<StateRecord> {
    if (!pending || status?.state !== "downloaded") {
      return { state: "error", message: localizeUI("Сначала проверь и загрузи обновление.") };
    }
    const offer = pending;
    setState("installing", localizeUI("Сохраняю дневник и устанавливаю обновление…"), offer.version);
    try {
      await flush();
      await offer.install();
      await options.relaunch();
      return setState("installed", localizeUI("Перезапускаю приложение…"));
    } catch (error) {
      return setState("error", localizeUI`Не удалось установить обновление: ${reasonOf(error)}`);
    }
  }

  /** One public operation at a time; a call during another gets the running one's result. */
  function exclusive(work: () => Promise<StateRecord>): Promise<UpdateStatus> {
    if (operation) return operation;
    operation = (async () => {
      try {
        return statusOf((await unsupported()) ?? (await work()));
      } finally {
        operation = null;
      }
    })();
    return operation;
  }

  return {
    async updateState() {
      return statusOf((await unsupported()) ?? current());
    },
    checkUpdate: () => exclusive(innerCheck),
    downloadUpdate: () => exclusive(download),
    installUpdate: () => exclusive(install),
  };
}
