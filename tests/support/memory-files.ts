// An in-memory model of the host's confined file service: the same name shapes, size limit, error
// codes and atomic replacement, plus fault injection and file times that tests can set.
import { DISK_FULL } from "../../src/norda-files.js";

/** A stand-in host's command entry: any name, checked at run time as the real host does. */
export type HostInvoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export const SIZE_LIMIT = 67_108_864;

const ROOT_NAMES = new Set(["graphs", "backups", "deleted-graphs", "journal.json", "journal.json.tmp"]);
const FOLDERS = new Set(["graphs", "backups", "deleted-graphs"]);

/** A file's text; `undecodable` marks bytes that are not UTF-8, which "read" refuses and "copy" carries. */
interface Content {
  text: string;
  bytes: number;
  undecodable: boolean;
}

type Entry = { kind: "folder"; mtimeMs: number } | ({ kind: "file"; mtimeMs: number } & Content);

interface HostRefusal {
  code: "ENOENT" | "EIO" | "ENOSPC";
  message: string;
}

interface Fault {
  op: string;
  file: string | RegExp;
  remaining: number;
}

const byteLength = (text: string): number => Buffer.byteLength(text, "utf8");
const utf8 = new TextDecoder("utf-8", { fatal: true });

function contentOf(data: string | Uint8Array): Content {
  if (typeof data === "string") return { text: data, bytes: byteLength(data), undecodable: false };
  try {
    return { text: utf8.decode(data), bytes: data.length, undecodable: false };
  } catch {
    return { text: "", bytes: data.length, undecodable: true };
  }
}
const refusal = (code: HostRefusal["code"], message: string): HostRefusal => ({ code, message });
const notFound = () => refusal("ENOENT", "No such file or directory");
const io = (message: string) => refusal("EIO", message);

function acceptedShape(parts: string[]): boolean {
  const [first, second] = parts;
  if (first === undefined) return false;
  if (parts.length === 1) {
    const damaged =
      first.startsWith("damaged-") && first.endsWith(".json") && byteLength(first) >= "damaged-".length + 5;
    return ROOT_NAMES.has(first) || damaged;
  }
  if (parts.length !== 2 || second === undefined || !FOLDERS.has(first)) return false;
  const size = byteLength(second);
  return (size >= 5 && second.endsWith(".json")) || (size >= 9 && second.endsWith(".json.tmp"));
}

function resolveName(name: string): string {
  const parts = name.split("/");
  if (!acceptedShape(parts) || /[\\:]/.test(name) || parts.some((part) => part === "." || part === "..")) {
    throw io("Недопустимый путь дневника");
  }
  return name;
}

const parentOf = (path: string): string => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");

export class MemoryFileService {
  private readonly entries = new Map<string, Entry>();
  private readonly faults: Fault[] = [];
  /** Operations answered so far, as "op file". */
  readonly log: string[] = [];
  /** Bytes all files together may take; a write beyond it is refused as on a full disk. */
  capacity = Infinity;

  constructor(private readonly now: () => number = Date.now) {}

  readonly invoke: HostInvoke = async (command, args) => {
    if (command !== "profile_io") throw `Unknown command ${command}`;
    const { op, file, data, target } = args;
    if (typeof op !== "string" || typeof file !== "string") throw "Invalid arguments for profile_io";
    this.log.push(`${op} ${file}`);
    return this.handle(op, file, data, target);
  };

  /** Makes the next `times` requests of `op` on a matching file fail with a system error. */
  failNext(op: string, file: string | RegExp, times = 1): void {
    this.faults.push({ op, file, remaining: times });
  }

  /** Writes a file directly (text, or bytes that may not be UTF-8), creating its folder, as another program would. */
  plant(path: string, data: string | Uint8Array, mtimeMs = this.now()): void {
    this.plantParent(path);
    this.entries.set(path, { kind: "file", mtimeMs, ...contentOf(data) });
  }

  /** Makes a folder directly, as another program would. */
  plantFolder(path: string, mtimeMs = this.now()): void {
    this.plantParent(path);
    this.entries.set(path, { kind: "folder", mtimeMs });
  }

  /** Removes a file or a folder with everything in it, as another program would. */
  discard(path: string): void {
    for (const key of [...this.entries.keys()]) {
      if (key === path || key.startsWith(`${path}/`)) this.entries.delete(key);
    }
  }

  peek(path: string): string | undefined {
    const entry = this.entries.get(path);
    return entry?.kind === "file" && !entry.undecodable ? entry.text : undefined;
  }

  names(folder: string): string[] {
    const prefix = folder ? `${folder}/` : "";
    return [...this.entries.keys()]
      .filter((path) => path.startsWith(prefix) && !path.slice(prefix.length).includes("/"))
      .map((path) => path.slice(prefix.length));
  }

  setModified(path: string, mtimeMs: number): void {
    const entry = this.entries.get(path);
    if (!entry) throw new Error(`nothing at ${path}`);
    entry.mtimeMs = mtimeMs;
  }

  private plantParent(path: string): void {
    const parent = parentOf(path);
    if (parent && !this.entries.has(parent))
      this.entries.set(parent, { kind: "folder", mtimeMs: this.now() });
  }

  private handle(op: string, file: string, data: unknown, target: unknown): unknown {
    const path = resolveName(file);
    if (!OPERATIONS.has(op)) throw io("Unknown profile operation");
    let targetPath = "";
    if (op === "write" || op === "append") {
      if (typeof data !== "string") throw io("Missing data");
      if (byteLength(data) > SIZE_LIMIT) throw io("Файл слишком большой");
    } else if (op === "copy" || op === "rename") {
      if (typeof target !== "string") throw io("Missing destination");
      targetPath = resolveName(target);
    }
    this.injectFault(op, file);
    switch (op) {
      case "mkdir":
        return this.mkdir(path);
      case "read":
        return this.readText(path);
      case "write":
        return this.replace(path, contentOf(data as string));
      case "append":
        return this.append(path, data as string);
      case "list":
        return this.list(path);
      case "remove":
        this.file(path, false);
        this.entries.delete(path);
        return null;
      case "access":
        if (!this.entries.has(path)) throw notFound();
        return null;
      case "copy":
        return this.replace(targetPath, this.file(path));
      case "rename": {
        const content = this.file(path);
        if (targetPath === path) return null; // the same file: nothing to move
        this.replace(targetPath, content);
        this.entries.delete(path);
        return null;
      }
      default:
        return this.stat(path);
    }
  }

  private injectFault(op: string, file: string): void {
    const matches = (pattern: string | RegExp) =>
      typeof pattern === "string" ? pattern === file : pattern.test(file);
    const fault = this.faults.find((candidate) => candidate.op === op && matches(candidate.file));
    if (!fault) return;
    fault.remaining -= 1;
    if (fault.remaining <= 0) this.faults.splice(this.faults.indexOf(fault), 1);
    throw io("Input/output error");
  }

  private mkdir(path: string): null {
    const parts = path.split("/");
    for (let i = 1; i <= parts.length; i += 1) {
      const prefix = parts.slice(0, i).join("/");
      const entry = this.entries.get(prefix);
      if (entry?.kind === "file") throw io("File exists");
      if (!entry) this.entries.set(prefix, { kind: "folder", mtimeMs: this.now() });
    }
    return null;
  }

  private file(path: string, limited = true): Extract<Entry, { kind: "file" }> {
    const entry = this.entries.get(path);
    if (!entry) throw notFound();
    if (entry.kind === "folder") throw io("Is a directory");
    if (limited && entry.bytes > SIZE_LIMIT) throw io("Файл слишком большой");
    return entry;
  }

  private readText(path: string): string {
    const entry = this.file(path);
    if (entry.undecodable) throw io("stream did not contain valid UTF-8");
    return entry.text;
  }

  /** The whole new content appears in one step, as after a flushed temporary file and a rename. */
  private replace(path: string, content: Content): null {
    const parent = parentOf(path);
    if (parent) {
      const folder = this.entries.get(parent);
      if (!folder) throw notFound();
      if (folder.kind !== "folder") throw io("Not a directory");
    }
    const existing = this.entries.get(path);
    if (existing?.kind === "folder") throw io("Is a directory");
    const { text, bytes, undecodable } = content;
    // The old file stays until the new one is complete, as with a temporary file and a rename.
    if (this.usedBytes() + bytes > this.capacity) throw refusal("ENOSPC", DISK_FULL);
    this.entries.set(path, { kind: "file", text, bytes, undecodable, mtimeMs: this.now() });
    return null;
  }

  /** Adds to the end of an existing file; a disk that fills meanwhile leaves the file as it was. */
  private append(path: string, data: string): null {
    const entry = this.file(path);
    const added = byteLength(data);
    if (entry.bytes + added > SIZE_LIMIT) throw io("Файл слишком большой");
    if (this.usedBytes() + added > this.capacity) throw refusal("ENOSPC", DISK_FULL);
    Object.assign(entry, { text: entry.text + data, bytes: entry.bytes + added, mtimeMs: this.now() });
    return null;
  }

  usedBytes(): number {
    let used = 0;
    for (const entry of this.entries.values()) if (entry.kind === "file") used += entry.bytes;
    return used;
  }

  private list(path: string): string[] {
    const entry = this.entries.get(path);
    if (!entry) throw notFound();
    if (entry.kind !== "folder") throw io("Not a directory");
    return this.names(path);
  }

  private stat(path: string): number {
    const entry = this.entries.get(path);
    if (!entry) throw notFound();
    const mtimeMs = entry.mtimeMs;
    if (mtimeMs < 0) throw io("Value too large for defined data type");
    return Math.trunc(mtimeMs);
  }
}

const OPERATIONS = new Set([
  "mkdir",
  "read",
  "write",
  "append",
  "list",
  "remove",
  "access",
  "copy",
  "rename",
  "stat",
]);

/**
 * Holds every host call until the previous ones have all been answered together: counts the rounds
 * of calls an operation waits for one after another, as each round costs the page a trip to the host
 * and back.
 */
export async function hostRounds(
  inner: HostInvoke,
  operation: (invoke: HostInvoke) => Promise<unknown>,
): Promise<string[][]> {
  let held: { call: string; answer: () => void }[] = [];
  const invoke: HostInvoke = (command, args) =>
    new Promise((resolve, reject) => {
      held.push({
        call: `${String(args.op ?? command)} ${String(args.file ?? "")}`.trim(),
        answer: () => inner(command, args).then(resolve, reject),
      });
    });
  let finished = false;
  const done = operation(invoke).finally(() => (finished = true));
  const rounds: string[][] = [];
  // A round is what the operation asks before any answer comes; digests between calls take a moment.
  for (let idle = 0; !finished && idle < 500; idle++) {
    await new Promise((resolve) => setTimeout(resolve, 2));
    if (held.length === 0) continue;
    const round = held;
    held = [];
    rounds.push(round.map((entry) => entry.call).sort());
    for (const entry of round) entry.answer();
    idle = 0;
  }
  await done;
  return rounds;
}
