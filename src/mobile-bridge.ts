// The `desktop` object outside the desktop program: graphs kept in the browser's indexed database,
// one state record changed by queued read-write transactions, 30 backups and a 30-day trash.
import {
  installDesktop,
  type DesktopApi,
  type GraphSummary,
  type Preferences,
  type TrashEntry,
  type UpdateStatus,
} from "./desktop-api.js";
import { validateJournal, type Journal } from "./domain.js";
import { localizeUI } from "./i18n.js";
import { assertPriceChange } from "./price-policy.js";
import { APP_VERSION, RELEASE_HISTORY } from "./release-history.js";

// Named apart from the product, so that a rename never strands a stored journal.
export const DATABASE_NAME = "tarvo-local-v1";
const STORE_NAME = "state";
const RECORD_KEY = "library";
const BACKUP_LIMIT = 30;
const RETENTION_MS = 30 * 86_400_000;
const IMPORT_LIMIT = 32 * 1024 * 1024;
const DOWNLOAD_LINK_LIFETIME_MS = 30_000;

interface DeletedEntry {
  journal?: Journal;
  deletedAt: string;
  expired?: true;
}

export interface LibraryRecord {
  currentId: string | null;
  graphs: Map<string, Journal>;
  deleted: Map<string, DeletedEntry>;
  backups: Journal[];
  /** Trashed versions an import replaced; kept apart from the rotating backups. */
  keptFromTrash?: Journal[];
}

export interface MobileBridgeOptions {
  indexedDB?: IDBFactory;
  page?: Document | null;
  target?: object;
  now?: () => number;
}

function emptyRecord(): LibraryRecord {
  return { currentId: null, graphs: new Map(), deleted: new Map(), backups: [] };
}

function refuse(message: string): never {
  throw new Error(localizeUI(message));
}

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function openDatabase(factory: IDBFactory): Promise<IDBDatabase> {
  const request = factory.open(DATABASE_NAME, 1);
  request.onupgradeneeded = () => request.result.createObjectStore(STORE_NAME);
  return requestResult(request);
}

const liveEvents = (journal: Journal): number =>
  journal.events.filter((event) => event.deletedAt === null).length;

/** Runs mutations one at a time; each reads the record, changes it and writes it in one transaction. */
class StateDatabase {
  private tail: Promise<unknown> = Promise.resolve();

  constructor(private readonly db: IDBDatabase) {}

  read(): Promise<LibraryRecord> {
    return this.queued(async () => {
      const transaction = this.db.transaction(STORE_NAME, "readonly");
      const stored = await requestResult(transaction.objectStore(STORE_NAME).get(RECORD_KEY));
      return (stored as LibraryRecord | undefined) ?? emptyRecord();
    });
  }

  /** A failed change aborts its transaction, so nothing of it is written. */
  mutate<T>(change: (record: LibraryRecord) => T): Promise<T> {
    return this.queued(
      () =>
        new Promise<T>((resolve, reject) => {
          const transaction = this.db.transaction(STORE_NAME, "readwrite");
          const store = transaction.objectStore(STORE_NAME);
          let result: T;
          let failure: unknown = null;
          const read = store.get(RECORD_KEY);
          read.onsuccess = () => {
            try {
              const record = (read.result as LibraryRecord | undefined) ?? emptyRecord();
              result = change(record);
              store.put(record, RECORD_KEY);
            } catch (error) {
              failure = error;
              transaction.abort();
            }
          };
          transaction.oncomplete = () => resolve(result);
          transaction.onabort = () => reject(failure ?? transaction.error);
          transaction.onerror = () => undefined;
        }),
    );
  }

  private queued<T>(work: () => Promise<T>): Promise<T> {
    const result = this.tail.then(work);
    this.tail = result.catch(() => undefined);
    return result;
  }
}

function expireDeletions(record: LibraryRecord, now: number): void {
  for (const [id, entry] of record.deleted) {
    if (!entry.expired && now - Date.parse(entry.deletedAt) > RETENTION_MS) {
      record.deleted.set(id, { deletedAt: entry.deletedAt, expired: true });
    }
  }
}

function current(record: LibraryRecord): Journal | null {
  return record.currentId === null ? null : (record.graphs.get(record.currentId) ?? null);
}

function backUpCurrent(record: LibraryRecord): void {
  const document = current(record);
  if (!document) return;
  record.backups.push(document);
  if (record.backups.length > BACKUP_LIMIT) record.backups.splice(0, record.backups.length - BACKUP_LIMIT);
}

// An import of a graph that sits in the trash would otherwise drop the trashed content for good.
function keepTrashedVersion(record: LibraryRecord, id: string): void {
  const trashed = record.deleted.get(id)?.journal;
  if (trashed) (record.keptFromTrash ??= []).push(trashed);
  record.deleted.delete(id);
}

/** Stores the document as the new current graph with the next revision. */
function storeAsCurrent(record: LibraryRecord, document: Journal, now: number): Journal {
  const stored = {
    ...document,
    revision: (current(record)?.revision ?? 0) + 1,
    updatedAt: new Date(now).toISOString(),
  };
  backUpCurrent(record);
  record.graphs.set(stored.id, stored);
  record.currentId = stored.id;
  return stored;
}

function downloadName(now: number): string {
  return `Kivo-${new Date(now).toISOString().slice(0, 10)}.json`;
}

function offerDownload(page: Document, name: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: "application/json" }));
  const link = page.createElement("a");
  link.href = url;
  link.download = name;
  link.style.display = "none";
  page.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_LINK_LIFETIME_MS);
}

/** The browser's file chooser; resolves with the chosen file, or null when the user cancels. */
function chooseFile(page: Document): Promise<File | null> {
  return new Promise((resolve) => {
    const input = page.createElement("input");
    input.type = "file";
    input.accept = ".json,application/json";
    input.addEventListener("change", () => resolve(input.files?.[0] ?? null), { once: true });
    input.addEventListener("cancel", () => resolve(null), { once: true });
    input.click();
  });
}

async function readImport(file: File | null): Promise<Journal | null> {
  if (!file) return null;
  if (file.size > IMPORT_LIMIT) refuse("Файл слишком большой");
  return validateJournal(JSON.parse(await file.text()));
}

function updateStatus(message: string): UpdateStatus {
  return {
    state: "unconfigured",
    version: APP_VERSION,
    history: RELEASE_HISTORY,
    message: localizeUI(message),
  };
}

const MOBILE_UPDATES = "Мобильные обновления будут доступны через магазин приложений в версии 2.0.";

const MOBILE_PREFERENCES: Preferences = {
  initialized: true,
  autoStart: false,
  tray: false,
  autoUpdates: false,
  platform: "mobile",
};

/** Opens the database and installs the read-only `desktop` object. */
export async function startMobileBridge(options: MobileBridgeOptions = {}): Promise<DesktopApi> {
  const page = options.page === undefined ? (globalThis.document ?? null) : options.page;
  const now = options.now ?? Date.now;
  const database = new StateDatabase(await openDatabase(options.indexedDB ?? globalThis.indexedDB));
  page?.documentElement.classList.add("mobile-runtime");

  const desktop: DesktopApi = {
    async load() {
      return { journal: current(await database.read()), blocked: false };
    },
    save: (data: Journal, expectedRevision: number, replace: boolean) =>
      database.mutate((record) => {
        expireDeletions(record, now());
        const document = validateJournal(data);
        const previous = current(record);
        if (expectedRevision !== (previous?.revision ?? 0))
          refuse("Данные уже изменились. Перезапусти приложение.");
        if (!replace) {
          if (record.deleted.has(document.id)) refuse("Этот график удалён");
          if (record.currentId !== null && document.id !== record.currentId) refuse("График уже переключён");
          assertPriceChange(previous, document);
        }
        if (replace) keepTrashedVersion(record, document.id);
        return storeAsCurrent(record, document, now());
      }),
    async graphs(): Promise<GraphSummary[]> {
      const record = await database.read();
      return [...record.graphs.values()]
        .filter((journal) => !record.deleted.has(journal.id))
        .map((journal) => ({
          id: journal.id,
          name: journal.settings.name,
          initial: journal.settings.initial,
          events: liveEvents(journal),
          updatedAt: journal.updatedAt,
          active: journal.id === record.currentId,
          ...(journal.settings.coin ? { coin: journal.settings.coin } : {}),
        }));
    },
    createGraph: (data: Journal) =>
      database.mutate((record) => {
        const document = assertPriceChange(null, validateJournal(data));
        if (record.graphs.has(document.id) || record.deleted.has(document.id))
          refuse("График уже существует");
        if (document.events.length > 0 || document.days.length > 0) refuse("Новый график должен быть пустым");
        return storeAsCurrent(record, document, now());
      }),
    openGraph: (id: string) =>
      database.mutate((record) => {
        const document = record.graphs.get(id);
        if (!document || record.deleted.has(id)) refuse("График недоступен");
        if (id === record.currentId) return document;
        return storeAsCurrent(record, document, now());
      }),
    deleteGraph: (id: string) =>
      database.mutate((record) => {
        const document = record.graphs.get(id);
        if (!document || record.deleted.has(id)) refuse("График уже удалён");
        record.deleted.set(id, { journal: document, deletedAt: new Date(now()).toISOString() });
        record.graphs.delete(id);
        if (record.currentId === id) record.currentId = record.graphs.keys().next().value ?? null;
        return current(record);
      }),
    async trash(): Promise<TrashEntry[]> {
      const record = await database.read();
      expireDeletions(record, now());
      const entries: TrashEntry[] = [];
      for (const [id, entry] of record.deleted) {
        if (!entry.journal) continue;
        const expiresAt = new Date(Date.parse(entry.deletedAt) + RETENTION_MS).toISOString();
        entries.push({ id, name: entry.journal.settings.name, events: liveEvents(entry.journal), expiresAt });
      }
      return entries;
    },
    restoreGraph: (id: string) =>
      database.mutate((record) => {
        expireDeletions(record, now());
        const entry = record.deleted.get(id);
        if (!entry?.journal || entry.expired) refuse("Срок восстановления истёк");
        const stored = storeAsCurrent(record, validateJournal(entry.journal), now());
        record.deleted.delete(id);
        return stored;
      }),
    async preferences() {
      return { ...MOBILE_PREFERENCES };
    },
    async configure(): Promise<Preferences> {
      refuse("Эта настройка доступна только на компьютере");
    },
    async export() {
      const journal = current(await database.read());
      if (!journal) refuse("Сначала создай график");
      if (page) offerDownload(page, downloadName(now()), JSON.stringify(journal, null, 2));
      return true;
    },
    async import() {
      if (!page) return null;
      return readImport(await chooseFile(page));
    },
    async backups() {
      return localizeUI("Резервные копии доступны через экспорт JSON. Сохрани файл вне приложения.");
    },
    async updateState() {
      return updateStatus(MOBILE_UPDATES);
    },
    async checkUpdate() {
      return updateStatus("Обновления будут доступны через магазин приложений в версии 2.0.");
    },
    async downloadUpdate() {
      return updateStatus(MOBILE_UPDATES);
    },
    async installUpdate() {
      return updateStatus(MOBILE_UPDATES);
    },
    minimize: () => undefined,
    maximize: () => undefined,
    close: () => undefined,
  } satisfies DesktopApi;

  installDesktop(desktop, options.target);
  return desktop;
}
