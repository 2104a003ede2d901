// Several graphs in one data folder: one current graph in the store's journal.json, a copy of every
// graph in "graphs" named by the SHA-256 of its id, and a trash in "deleted-graphs" kept for 30 days.
import type { Coin } from "../src/coin.js";
import type { Journal } from "../src/domain.js";
import { isDiskFull, isMissing, type FileClient } from "../src/norda-files.js";
import { applyChange } from "../src/journal-change.js";
import { assertPriceChange } from "../src/price-policy.js";
import { localizeUI } from "../src/i18n.js";
import { serializeInParts } from "./journal-text.js";
import { OperationQueue, allSettled } from "./queue.js";
import {
  JournalStore,
  refusal,
  backupStamp,
  inFolder,
  joinPath,
  unlinkIfPresent,
  writeThroughTemporary,
  type StartResult,
  type Validator,
} from "./store.js";

export const RETENTION_MS = 30 * 86_400_000;

export const INVALID_GRAPH = "Некорректный график";
export const GRAPH_DELETED = "Этот график удалён";
export const DELETED_CREATE = "Этот график удалён. Для восстановления используй импорт.";
export const GRAPH_EXISTS = "График уже существует";
export const GRAPH_NOT_EMPTY = "Новый график должен быть пустым";
export const GRAPH_DAMAGED = "Повреждён файл графика";
export const ALREADY_DELETED = "График уже удалён";
export const ALREADY_RESTORED = "График уже восстановлен";
export const GRAPH_SWITCHED = "График уже переключён";
export const DISK_FULL_NOTICE =
  "Диск заполнен: дневник открыт, но сохранить изменения можно будет, только когда на диске освободится место.";
export const UNREADABLE_NOTICE =
  "Эти файлы в папке дневника не удалось прочитать или изменить, они оставлены как есть:";

const GRAPH_FILE_NAME = /^[0-9a-f]{64}\.json$/;

export type GraphSummary = {
  id: string;
  name: string;
  initial: number;
  events: number;
  updatedAt: string;
  active: boolean;
  coin?: Coin;
};

export type TrashEntry = {
  id: string;
  name: string;
  events: number;
  expiresAt: string;
};

async function digestName(id: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(id)));
  return `${Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("")}.json`;
}

/** Names already worked out: each digest is a trip off the page's thread, and a start needs one several times. */
const knownNames = new Map<string, Promise<string>>();

/** The graph's file name: the SHA-256 of the id's UTF-8 bytes in lower-case hex, then ".json". */
export async function graphFileName(id: unknown): Promise<string> {
  if (typeof id !== "string" || id.length < 1 || id.length > 100) throw refusal(INVALID_GRAPH);
  let name = knownNames.get(id);
  if (!name) {
    name = digestName(id);
    knownNames.set(id, name);
    name.catch(() => knownNames.delete(id));
  }
  return name;
}

export const isGraphFileName = (name: string): boolean => GRAPH_FILE_NAME.test(name);

const liveCount = (records: { deletedAt: string | null }[]): number =>
  records.filter((record) => record.deletedAt === null).length;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isExpiredTombstone = (content: unknown): boolean => isObject(content) && content.expired === true;

/**
 * True for a document of the current graph, which a save checks by what it changed: the records it
 * shares with the current document passed every check already, and on a large journal checking and
 * pricing the whole document again holds the page for most of a second.
 */
function isVersionOf(current: Journal, data: unknown): data is Journal {
  return isObject(data) && data.id === current.id;
}

/** What a start could not change: the files left alone, and whether a full disk was the reason. */
interface StartTrouble {
  unreadable: string[];
  diskFull: boolean;
}

/** Records a file the start had to leave alone, and whether a full disk was the reason. */
function leftAloneIn(trouble: StartTrouble, path: string): (error: unknown) => void {
  return (error) => {
    if (isDiskFull(error)) trouble.diskFull = true;
    else trouble.unreadable.push(path);
  };
}

/**
 * The start notices joined, one per line: the store's, then the full disk, then the files the start
 * had to leave alone for another reason.
 */
function startNotice(storeNotice: string | undefined, trouble: StartTrouble): string | undefined {
  const lines = storeNotice ? [storeNotice] : [];
  if (trouble.diskFull) lines.push(localizeUI(DISK_FULL_NOTICE));
  if (trouble.unreadable.length > 0) lines.push(localizeUI(UNREADABLE_NOTICE), ...trouble.unreadable);
  return lines.length > 0 ? lines.join("\n") : undefined;
}

export class GraphLibrary {
  readonly store: JournalStore;
  readonly graphs: string;
  readonly deleted: string;
  /** File names present in "deleted-graphs": the folder listing at start, then deletions in order. */
  readonly deletedIds = new Set<string>();
  /**
   * Trash files of the current graph that a failed removal could not take back; they go before
   * another graph becomes current, or the next start would find this graph deleted.
   */
  private readonly staleTrash = new Set<string>();
  private readonly queue = new OperationQueue();

  constructor(
    directory: string,
    readonly validate: Validator,
    private readonly files: FileClient,
  ) {
    this.store = new JournalStore(directory, validate, files);
    this.graphs = joinPath(directory, "graphs");
    this.deleted = joinPath(directory, "deleted-graphs");
  }

  get current(): Journal | null {
    return this.store.current;
  }

  get directory(): string {
    return this.store.directory;
  }

  get backups(): string {
    return this.store.backups;
  }

  /** Resolves once every operation queued so far has finished. */
  idle(): Promise<void> {
    return this.queue.idle();
  }

  async init(): Promise<StartResult> {
    // Every round trip before the first screen delays it: the folders, the deletions' listing and the
    // store's start all go to the host at once. A deletions folder made only now lists nothing.
    const [, , deletedNames, start] = await allSettled<[void, void, string[], StartResult]>([
      this.files.mkdir(this.deleted),
      this.files.mkdir(this.graphs),
      this.graphFileNamesIfAny(this.deleted),
      this.store.init(),
    ]);
    for (const name of deletedNames) this.deletedIds.add(name);
    const trouble: StartTrouble = { unreadable: [], diskFull: false };
    await this.keepGraphSavedAfterFailedRemoval();
    await this.handOverFromDeleted().catch(leftAloneIn(trouble, this.store.file));
    for (const [path, error] of await this.expire()) leftAloneIn(trouble, path)(error);
    const current = this.current;
    const notice = startNotice(start.notice, trouble);
    return {
      ...start,
      journal: current,
      ...(notice === undefined ? {} : { notice }),
      ...(current ? { laterNotice: this.queue.run(() => this.refreshCopyAtStart(current)) } : {}),
    };
  }

  /**
   * The current graph's copy is refreshed at every start, on the queue after the first screen: no later
   * operation overtakes it, and a failure only becomes a notice.
   */
  private async refreshCopyAtStart(current: Journal): Promise<string | undefined> {
    const trouble: StartTrouble = { unreadable: [], diskFull: false };
    const path = await this.graphPath(current.id);
    await this.writeGraph(current).catch(leftAloneIn(trouble, path));
    return startNotice(undefined, trouble);
  }

  async list(): Promise<GraphSummary[]> {
    await this.queue.idle();
    const byId = new Map<string, Journal>();
    for (const name of await this.graphFileNames(this.graphs)) {
      if (this.deletedIds.has(name)) continue;
      const document = await this.readValid(joinPath(this.graphs, name));
      if (document && !(await this.isDeleted(document.id))) byId.set(document.id, document);
    }
    const current = this.current;
    if (current && !(await this.isDeleted(current.id))) byId.set(current.id, current);
    return [...byId.values()].map((document) => ({
      id: document.id,
      name: document.settings.name,
      initial: document.settings.initial,
      events: liveCount(document.events),
      updatedAt: document.updatedAt,
      active: document.id === current?.id,
      ...(document.settings.coin ? { coin: document.settings.coin } : {}),
    }));
  }

  create(data: unknown): Promise<Journal> {
    return this.queue.run(async () => {
      const document = assertPriceChange(null, this.validate(data));
      if (await this.isDeleted(document.id)) throw refusal(DELETED_CREATE);
      const current = this.current;
      if (current?.id === document.id) throw refusal(GRAPH_EXISTS);
      if (document.events.length > 0 || document.days.length > 0) throw refusal(GRAPH_NOT_EMPTY);
      if (await this.exists(await this.graphPath(document.id))) throw refusal(GRAPH_EXISTS);
      await this.settleStaleTrash();
      if (current) await this.writeGraph(current);
      return this.store.saveChecked(document, current?.revision ?? 0, false);
    });
  }

  open(id: string): Promise<Journal> {
    return this.queue.run(async () => {
      if (await this.isDeleted(id)) throw refusal(GRAPH_DELETED);
      const current = this.current;
      if (current?.id === id) return current;
      const document = await this.readGraph(await this.graphPath(id), id);
      await this.settleStaleTrash();
      if (current) await this.writeGraph(current);
      return this.store.saveChecked(document, current?.revision ?? 0, true);
    });
  }

  remove(id: string): Promise<Journal | null> {
    return this.queue.run(async () => {
      const name = await graphFileName(id);
      if (this.deletedIds.has(name)) throw refusal(ALREADY_DELETED);
      const current = this.current;
      const document = current?.id === id ? current : await this.readGraph(joinPath(this.graphs, name), id);
      await this.writeInto(this.deleted, joinPath(this.deleted, name), await serializeInParts(document));
      this.staleTrash.delete(name);
      this.deletedIds.add(name);
      await this.handOverFromDeleted();
      return this.current;
    });
  }

  trash(): Promise<TrashEntry[]> {
    return this.queue.run(async () => {
      await this.expire();
      const entries: TrashEntry[] = [];
      for (const name of this.deletedIds) {
        const entry = await this.trashEntry(joinPath(this.deleted, name));
        if (entry) entries.push(entry);
      }
      return entries;
    });
  }

  restore(id: string): Promise<Journal> {
    return this.queue.run(async () => {
      await this.expire();
      const name = await graphFileName(id);
      if (!this.deletedIds.has(name)) throw refusal(ALREADY_RESTORED);
      const path = joinPath(this.deleted, name);
      const document = await this.readGraph(path, id);
      const current = this.current;
      await this.settleStaleTrash();
      if (current) await this.writeGraph(current);
      await this.writeGraph(document);
      await this.files.unlink(path);
      this.deletedIds.delete(name);
      return this.store.saveChecked(document, current?.revision ?? 0, true);
    });
  }

  save(data: unknown, expected: number, replace = false): Promise<Journal> {
    return this.queue.run(async () => {
      const current = this.current;
      const changed = !replace && current !== null && isVersionOf(current, data);
      const next = changed ? applyChange(current, data) : this.validate(data);
      const name = await graphFileName(next.id);
      const deleted = this.deletedIds.has(name);
      if (deleted && !replace) throw refusal(GRAPH_DELETED);
      if (!replace && current && current.id !== next.id) throw refusal(GRAPH_SWITCHED);
      if (!replace && !changed) assertPriceChange(current, next);
      if (replace) await this.settleStaleTrash();
      if (deleted) await this.bringBack(next, name, expected);
      if (replace && current) await this.writeGraph(current);
      return this.store.saveChecked(next, expected, replace);
    });
  }

  /**
   * Takes a deleted graph out of the trash for a replacing save. The trashed version is kept first as
   * a named backup that rotation never removes, and the incoming document reaches its graph file
   * before the trash entry goes: whichever step fails, every version stays on disk and reachable.
   */
  private async bringBack(next: Journal, name: string, expected: number): Promise<void> {
    this.store.checkExpected(expected);
    const trashed = joinPath(this.deleted, name);
    await this.keepTrashedVersion(trashed, name);
    await this.writeGraph(next);
    await unlinkIfPresent(this.files, trashed);
    this.deletedIds.delete(name);
  }

  /** Copies a restorable trash file to backups/trashed-*stamp*-*hash*.json; an expired tombstone holds nothing to keep. */
  private async keepTrashedVersion(path: string, name: string): Promise<void> {
    let content: unknown = null;
    try {
      content = JSON.parse(await this.files.readFile(path));
    } catch (error) {
      if (isMissing(error)) return;
    }
    if (isExpiredTombstone(content)) return;
    const kept = joinPath(this.backups, `trashed-${backupStamp(Date.now())}-${name}`);
    await inFolder(this.files, this.backups, () => this.files.copyFile(path, kept));
  }

  private async isDeleted(id: string): Promise<boolean> {
    return this.deletedIds.has(await graphFileName(id));
  }

  private async graphPath(id: string): Promise<string> {
    return joinPath(this.graphs, await graphFileName(id));
  }

  private async writeGraph(document: Journal): Promise<void> {
    await this.writeInto(this.graphs, await this.graphPath(document.id), await serializeInParts(document));
  }

  private async writeInto(folder: string, path: string, parts: readonly string[]): Promise<void> {
    await inFolder(this.files, folder, () => writeThroughTemporary(this.files, path, parts));
  }

  private async graphFileNames(folder: string): Promise<string[]> {
    return (await this.files.readdir(folder)).filter(isGraphFileName);
  }

  private async graphFileNamesIfAny(folder: string): Promise<string[]> {
    try {
      return await this.graphFileNames(folder);
    } catch (error) {
      if (isMissing(error)) return [];
      throw error;
    }
  }

  private async readDocument(path: string): Promise<Journal> {
    return this.validate(JSON.parse(await this.files.readFile(path)));
  }

  /** The document of a graph file, or null when it cannot be read, parsed or validated. */
  private async readValid(path: string): Promise<Journal | null> {
    try {
      return await this.readDocument(path);
    } catch {
      return null;
    }
  }

  private async readGraph(path: string, id: string): Promise<Journal> {
    const document = await this.readDocument(path);
    if (document.id !== id) throw refusal(GRAPH_DAMAGED);
    return document;
  }

  private async exists(path: string): Promise<boolean> {
    try {
      await this.files.access(path);
      return true;
    } catch (error) {
      if (isMissing(error)) return false;
      throw error;
    }
  }

  /**
   * When the current graph is deleted, another takes over. Should that fail, the removal is taken
   * back: the graph stays current and can be saved, rather than staying on screen deleted.
   */
  private async handOverFromDeleted(): Promise<void> {
    const current = this.current;
    try {
      await this.reconcile();
    } catch (error) {
      if (current) await this.takeBackRemoval(await graphFileName(current.id));
      throw error;
    }
  }

  /** The graph is no longer deleted; its trash file goes now, or before another graph becomes current. */
  private async takeBackRemoval(name: string): Promise<void> {
    this.deletedIds.delete(name);
    try {
      await unlinkIfPresent(this.files, joinPath(this.deleted, name));
    } catch {
      this.staleTrash.add(name);
    }
  }

  /** Removes the trash files that failed removals left of the current graph; a failure refuses the switch. */
  private async settleStaleTrash(): Promise<void> {
    for (const name of this.staleTrash) {
      await unlinkIfPresent(this.files, joinPath(this.deleted, name));
      this.staleTrash.delete(name);
    }
  }

  /**
   * A trash copy older than the current document of the same graph was left by a removal that
   * failed and was taken back: the graph was saved after it, so it is not deleted.
   */
  private async keepGraphSavedAfterFailedRemoval(): Promise<void> {
    const current = this.current;
    if (!current) return;
    const name = await graphFileName(current.id);
    if (!this.deletedIds.has(name)) return;
    const trashed = await this.readValid(joinPath(this.deleted, name));
    if (trashed?.id === current.id && trashed.revision < current.revision) await this.takeBackRemoval(name);
  }

  /** When the current graph is deleted, the first stored graph by file name takes over, or none. */
  private async reconcile(): Promise<void> {
    const current = this.current;
    if (!current || !(await this.isDeleted(current.id))) return;
    for (const name of (await this.graphFileNames(this.graphs)).sort()) {
      if (this.deletedIds.has(name)) continue;
      const document = await this.readValid(joinPath(this.graphs, name));
      if (!document || (await this.isDeleted(document.id))) continue;
      await this.store.saveChecked(document, current.revision, true);
      return;
    }
    await this.store.clear();
  }

  /**
   * Deletions older than the retention period keep only a tombstone; their graph file goes. A file
   * that cannot be read or changed is left as it is; its path and the failure are returned, for the
   * start notice.
   */
  private async expire(): Promise<[string, unknown][]> {
    const now = Date.now();
    const unreadable: [string, unknown][] = [];
    for (const name of this.deletedIds) {
      const path = joinPath(this.deleted, name);
      let at = path;
      try {
        const { mtimeMs } = await this.files.stat(path);
        if (now - mtimeMs < RETENTION_MS) continue;
        const content = await this.parsedOrNull(path);
        if (!isObject(content) || typeof content.id !== "string" || content.id === "") continue;
        if (isExpiredTombstone(content)) continue;
        at = joinPath(this.graphs, name);
        await unlinkIfPresent(this.files, at);
        at = path;
        const tombstone = { id: content.id, expired: true, deletedAt: new Date(mtimeMs).toISOString() };
        await writeThroughTemporary(this.files, path, [JSON.stringify(tombstone)]);
      } catch (error) {
        unreadable.push([at, error]);
      }
    }
    return unreadable;
  }

  /** The parsed content, or null for text that is not JSON; read errors propagate. */
  private async parsedOrNull(path: string): Promise<unknown> {
    const text = await this.files.readFile(path);
    try {
      return JSON.parse(text) as unknown;
    } catch {
      return null;
    }
  }

  private async trashEntry(path: string): Promise<TrashEntry | null> {
    try {
      const document = await this.readDocument(path);
      const { mtimeMs } = await this.files.stat(path);
      return {
        id: document.id,
        name: document.settings.name,
        events: liveCount(document.events),
        expiresAt: new Date(mtimeMs + RETENTION_MS).toISOString(),
      };
    } catch {
      return null;
    }
  }
}
