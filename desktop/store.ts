// The current graph's document in journal.json: recovery at start, revision-checked saves with a
// backup of the previous state, atomic replacement through journal.json.tmp and backup rotation.
import type { Journal } from "../src/domain.js";
import { isDiskFull, isMissing, type FileClient } from "../src/norda-files.js";
import { localizeUI } from "../src/i18n.js";
import { serializeInParts } from "./journal-text.js";
import { OperationQueue } from "./queue.js";

export type Validator = (value: unknown) => Journal;

export interface StartResult {
  journal: Journal | null;
  blocked?: boolean;
  notice?: string;
  /** The notice of start work that goes on after the first screen; undefined when all went well. */
  laterNotice?: Promise<string | undefined>;
}

export const RESTORED_NOTICE =
  "Основной файл повреждён. Данные восстановлены из последней исправной резервной копии.";
export const BLOCKED_NOTICE =
  "Файл данных повреждён. Оригинал сохранён. Восстановите дневник из JSON через кнопку импорта.";
export const BLOCKED_SAVE = "Сначала восстановите данные из резервной копии.";
export const STALE_REVISION = "Данные уже изменились. Перезапустите приложение перед сохранением.";

/** A refusal in the interface language: the library's fixed texts go through the catalog. */
export function refusal(text: string): Error {
  return new Error(localizeUI(text));
}

const KEPT_BACKUPS = 30;
/** The store's own backups: backups/*stamp*-*revision*.json. Other files there are never touched. */
const BACKUP_NAME = /^\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z-(\d+)\.json$/;

/** Joins path parts with "/", dropping empty ones. */
export function joinPath(...parts: string[]): string {
  return parts.filter((part) => part !== "").join("/");
}

/** Writes a text, given as its consecutive parts, to path.tmp through a write handle, then renames it over path. */
export async function writeThroughTemporary(
  files: FileClient,
  path: string,
  parts: readonly string[],
): Promise<void> {
  const temporary = `${path}.tmp`;
  const handle = await files.open(temporary);
  await handle.writeFile(parts);
  await handle.sync();
  await handle.close();
  try {
    await files.rename(temporary, path);
  } catch (error) {
    // The host's move can fail after the new file is in place (removing the source, flushing the
    // folder): the file itself then tells, as it will tell the next start.
    if (!(await holdsText(files, path, parts.join("")))) throw error;
    await unlinkIfPresent(files, temporary).catch(() => undefined);
  }
}

async function holdsText(files: FileClient, path: string, text: string): Promise<boolean> {
  try {
    return (await files.readFile(path)) === text;
  } catch {
    return false;
  }
}

/**
 * Runs a write into a folder; when the folder has gone (someone removed it while the program ran),
 * makes it again and runs the write once more. The host never creates folders on write.
 */
export async function inFolder(files: FileClient, folder: string, write: () => Promise<void>): Promise<void> {
  try {
    await write();
  } catch (error) {
    if (!isMissing(error) || folder === "") throw error;
    await files.mkdir(folder);
    await write();
  }
}

/** Removes a file; one that is already gone is no error. */
export async function unlinkIfPresent(files: FileClient, path: string): Promise<void> {
  try {
    await files.unlink(path);
  } catch (error) {
    if (!isMissing(error)) throw error;
  }
}

/** A backup name part: the UTC time with every colon and full stop replaced by a hyphen. */
export function backupStamp(ms: number): string {
  return new Date(ms).toISOString().replace(/[:.]/g, "-");
}

/**
 * The store's backup names, newest first: by the revision in the name, then by the name. The
 * revision only grows, while the clock in the stamp may have been set back.
 */
export function backupsNewestFirst(names: string[]): string[] {
  const revisionOf = (name: string): number => Number(BACKUP_NAME.exec(name)?.[1]);
  return names
    .filter((name) => BACKUP_NAME.test(name))
    .sort((a, b) => revisionOf(b) - revisionOf(a) || (a < b ? 1 : a > b ? -1 : 0));
}

export class JournalStore {
  readonly file: string;
  readonly backups: string;
  blocked = false;
  private document: Journal | null = null;
  /**
   * True while journal.json holds exactly the two-space JSON of `document`, as this store wrote it: the
   * backup is then a copy made by the host, instead of sending the whole text across once more.
   */
  private fileMatches = false;
  private readonly queue = new OperationQueue();
  private lastStamp = 0;

  constructor(
    readonly directory: string,
    readonly validate: Validator,
    private readonly files: FileClient,
  ) {
    this.file = joinPath(directory, "journal.json");
    this.backups = joinPath(directory, "backups");
  }

  get current(): Journal | null {
    return this.document;
  }

  async init(): Promise<StartResult> {
    // journal.json lies outside the backups folder: both calls go to the host in one round.
    const reading = this.files.readFile(this.file);
    reading.catch(() => undefined); // read below, unless the folder fails first
    await this.files.mkdir(this.backups);
    try {
      this.remember(this.validate(JSON.parse(await reading)), false);
      return { journal: this.document };
    } catch (error) {
      if (isMissing(error)) return { journal: null };
    }
    for (const name of await this.backupNamesNewestFirst()) {
      if (await this.restoreFrom(joinPath(this.backups, name))) {
        return { journal: this.document, notice: localizeUI(RESTORED_NOTICE) };
      }
    }
    this.blocked = true;
    return { journal: null, blocked: true, notice: localizeUI(BLOCKED_NOTICE) };
  }

  save(data: unknown, expected: number, replace = false): Promise<Journal> {
    return this.queue.run(() => this.write(this.validate(data), expected, replace));
  }

  /** Saves a document its caller has already checked as `validate` would; the document itself is not changed. */
  saveChecked(document: Journal, expected: number, replace = false): Promise<Journal> {
    return this.queue.run(() => this.write(document, expected, replace));
  }

  /** Writes the document as journal.json through the temporary file and a rename. */
  async atomic(document: Journal): Promise<void> {
    await writeThroughTemporary(this.files, this.file, await serializeInParts(document));
  }

  /** Removes journal.json (a missing file is fine) and leaves the store without a current document. */
  async clear(): Promise<void> {
    await unlinkIfPresent(this.files, this.file);
    this.remember(null, false);
  }

  private remember(document: Journal | null, fileMatches: boolean): void {
    this.document = document;
    this.fileMatches = fileMatches;
  }

  /** Refuses a save that expects another stored revision than the current one. */
  checkExpected(expected: number): void {
    if (expected !== (this.document?.revision ?? 0)) throw refusal(STALE_REVISION);
  }

  private async write(checked: Journal, expected: number, replace: boolean): Promise<Journal> {
    if (this.blocked && !replace) throw refusal(BLOCKED_SAVE);
    this.checkExpected(expected);
    const previous = this.document;
    const now = this.nextStamp();
    let backup: string | null = null;
    if (previous) {
      backup = `${backupStamp(now)}-${previous.revision}.json`;
      const path = joinPath(this.backups, backup);
      await this.makingRoom(() => this.backUp(previous, path));
    } else if (this.blocked) {
      await this.keepDamagedCopy();
    }
    // A new top-level object: the checked document may be on screen, and it shares its records.
    const next: Journal = {
      ...checked,
      revision: (previous?.revision ?? 0) + 1,
      updatedAt: new Date(now).toISOString(),
    };
    this.fileMatches = false;
    await this.makingRoom(() => this.atomic(next));
    this.remember(next, true);
    this.blocked = false;
    await this.rotateBackups(backup);
    return next;
  }

  /**
   * The save time, strictly increasing within this store: backups sort by name, so two saves in one
   * millisecond must not get names whose order differs from the order of the saves.
   */
  private nextStamp(): number {
    this.lastStamp = Math.max(Date.now(), this.lastStamp + 1);
    return this.lastStamp;
  }

  /**
   * A host-side copy of journal.json when it holds exactly the previous document; otherwise, or when
   * the copy finds something missing, the document's text, into a folder made again if it has gone.
   */
  private async backUp(previous: Journal, path: string): Promise<void> {
    if (this.fileMatches) {
      try {
        await this.files.copyFile(this.file, path);
        return;
      } catch (error) {
        if (!isMissing(error)) throw error;
      }
    }
    const parts = await serializeInParts(previous);
    await inFolder(this.files, this.backups, () => writeThroughTemporary(this.files, path, parts));
  }

  private async keepDamagedCopy(): Promise<void> {
    await this.files.copyFile(this.file, joinPath(this.directory, `damaged-${Date.now()}.json`));
  }

  private async backupNamesNewestFirst(): Promise<string[]> {
    try {
      return backupsNewestFirst(await this.files.readdir(this.backups));
    } catch {
      return [];
    }
  }

  private async restoreFrom(path: string): Promise<boolean> {
    try {
      const document = this.validate(JSON.parse(await this.files.readFile(path)));
      await this.keepDamagedCopy();
      this.fileMatches = false;
      await this.atomic(document);
      this.remember(document, true);
      return true;
    } catch {
      return false;
    }
  }

  /** Runs a write; while the disk is full, frees old backups and tries again. */
  private async makingRoom(write: () => Promise<void>): Promise<void> {
    for (;;) {
      try {
        return await write();
      } catch (error) {
        if (!isDiskFull(error) || !(await this.freeOldBackups())) throw error;
      }
    }
  }

  /**
   * Removes the older half of the store's own backups (at least one), never the newest: room for a
   * save on a full disk. The kept versions of trashed graphs are not the store's and stay. Answers
   * whether anything was removed.
   */
  private async freeOldBackups(): Promise<boolean> {
    const older = (await this.backupNamesNewestFirst()).slice(1);
    const oldest = older.slice(Math.floor(older.length / 2));
    const removed = await Promise.allSettled(
      oldest.map((name) => this.files.unlink(joinPath(this.backups, name))),
    );
    return removed.some((outcome) => outcome.status === "fulfilled");
  }

  /** Keeps the backups of the 30 highest revisions and the one just written, whatever its revision. */
  private async rotateBackups(justWritten: string | null): Promise<void> {
    try {
      const names = await this.backupNamesNewestFirst();
      const surplus = names.slice(KEPT_BACKUPS).filter((name) => name !== justWritten);
      await Promise.allSettled(surplus.map((name) => this.files.unlink(joinPath(this.backups, name))));
    } catch {
      // Rotation is housekeeping: the save itself has already succeeded.
    }
  }
}
