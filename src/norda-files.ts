// File operations on the data folder, carried out by the host's confined file service (`profile_io`).
// The host checks every name against its fixed shapes, so this client adds no path checks of its own.
import type { HostArguments } from "./host-commands.js";
import { localizeHostMessage } from "./i18n.js";

/** Sends one named host command with its arguments and resolves with the host's answer. */
/** The one command the file client sends; its answers are checked, as each operation answers differently. */
export type ProfileInvoke = (command: "profile_io", args: HostArguments<"profile_io">) => Promise<unknown>;

/** An error refused by the host: the host's message, and its code ("ENOENT", "ENOSPC" or "EIO") when it sent one. */
export class FileServiceError extends Error {
  readonly code: string | undefined;

  constructor(message: string, code?: string) {
    super(message);
    this.name = "FileServiceError";
    this.code = code;
  }
}

export interface FileStat {
  mtimeMs: number;
  mtime: Date;
}

/**
 * A write handle that holds a text, given as its consecutive parts, in memory until `sync` sends it:
 * one message per part (the first written, the others appended), so that no single message holds
 * the page for long.
 */
export interface WriteHandle {
  writeFile(parts: readonly string[]): Promise<void>;
  sync(): Promise<void>;
  close(): Promise<void>;
}

export interface FileClient {
  mkdir(path: string): Promise<void>;
  readFile(path: string): Promise<string>;
  writeFile(path: string, data: string): Promise<void>;
  readdir(path: string): Promise<string[]>;
  unlink(path: string): Promise<void>;
  access(path: string): Promise<void>;
  copyFile(path: string, target: string): Promise<void>;
  rename(path: string, target: string): Promise<void>;
  stat(path: string): Promise<FileStat>;
  open(path: string): Promise<WriteHandle>;
}

/** True when the error is the host's "not found". */
export function isMissing(error: unknown): boolean {
  return error instanceof FileServiceError && error.code === "ENOENT";
}

/** The host's message for a full disk (or a full quota of the user). */
export const DISK_FULL = "Диск заполнен: освободите место, чтобы сохранить изменения.";

/** True when the host refused because the disk (or the user's quota) is full. */
export function isDiskFull(error: unknown): boolean {
  return error instanceof FileServiceError && error.code === "ENOSPC";
}

/** The text of whatever the host answered or refused with. */
export function describeAnswer(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/** A refusal of the host as the text a user reads: its message, in the interface's language. */
export function refusalText(refusal: unknown): string {
  const message = (refusal as { message?: unknown } | null | undefined)?.message;
  return localizeHostMessage(typeof message === "string" ? message : describeAnswer(refusal));
}

function toFileServiceError(refusal: unknown): FileServiceError {
  if (refusal instanceof FileServiceError) return refusal;
  if (typeof refusal === "object" && refusal !== null && !(refusal instanceof Error)) {
    const { code, message } = refusal as { code?: unknown; message?: unknown };
    if (typeof message === "string")
      return new FileServiceError(refusalText(refusal), typeof code === "string" ? code : undefined);
  }
  return new FileServiceError(refusalText(refusal));
}

function expectType<T>(op: string, answer: unknown, matches: (value: unknown) => value is T): T {
  if (!matches(answer)) throw new FileServiceError(`Unexpected answer to ${op}: ${describeAnswer(answer)}`);
  return answer;
}

const isString = (value: unknown): value is string => typeof value === "string";
const isStrings = (value: unknown): value is string[] => Array.isArray(value) && value.every(isString);
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function createFileClient(invoke: ProfileInvoke): FileClient {
  async function profileIo(op: string, file: string, extra: { data?: string; target?: string } = {}) {
    try {
      return await invoke("profile_io", { op, file, ...extra });
    } catch (refusal) {
      throw toFileServiceError(refusal);
    }
  }

  async function writeFile(path: string, data: string): Promise<void> {
    await profileIo("write", path, { data });
  }

  return {
    async mkdir(path) {
      await profileIo("mkdir", path);
    },
    async readFile(path) {
      return expectType("read", await profileIo("read", path), isString);
    },
    writeFile,
    async readdir(path) {
      return expectType("list", await profileIo("list", path), isStrings);
    },
    async unlink(path) {
      await profileIo("remove", path);
    },
    async access(path) {
      await profileIo("access", path);
    },
    async copyFile(path, target) {
      await profileIo("copy", path, { target });
    },
    async rename(path, target) {
      await profileIo("rename", path, { target });
    },
    async stat(path) {
      const mtimeMs = expectType("stat", await profileIo("stat", path), isNumber);
      return { mtimeMs, mtime: new Date(mtimeMs) };
    },
    async open(path) {
      let held: readonly string[] = [""];
      return {
        async writeFile(parts) {
          held = parts;
        },
        async sync() {
          const [first = "", ...rest] = held;
          await writeFile(path, first);
          for (const part of rest) await profileIo("append", path, { data: part });
        },
        async close() {},
      };
    },
  };
}
