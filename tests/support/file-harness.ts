// One face for the file services that the store and library suites run against: the in-memory model
// and the real host. Besides the client, a harness lets a test reach the files as another program
// would: plant damaged files, look at what was written, and set modification times.
import { createFileClient, type FileClient } from "../../src/norda-files.js";
import { MemoryFileService } from "./memory-files.js";

export interface FileHarness {
  readonly files: FileClient;
  /** Text, or bytes that need not be UTF-8. */
  plant(path: string, data: string | Uint8Array): Promise<void>;
  plantFolder(path: string): Promise<void>;
  /** Removes a file, or a folder with everything in it. */
  discard(path: string): Promise<void>;
  peek(path: string): Promise<string | undefined>;
  names(folder: string): Promise<string[]>;
  setModified(path: string, mtimeMs: number): Promise<void>;
  close(): Promise<void>;
}

export interface HarnessKind {
  label: string;
  /** Why the suites cannot run here, or undefined when they can. */
  unavailable?: string;
  open(): Promise<FileHarness>;
}

export function memoryHarness(service = new MemoryFileService()): FileHarness {
  return {
    files: createFileClient(service.invoke),
    plant: async (path, data) => service.plant(path, data),
    plantFolder: async (path) => service.plantFolder(path),
    discard: async (path) => service.discard(path),
    peek: async (path) => service.peek(path),
    names: async (folder) => service.names(folder),
    setModified: async (path, mtimeMs) => service.setModified(path, mtimeMs),
    close: async () => {},
  };
}

export const memoryKind: HarnessKind = { label: "in-memory file service", open: async () => memoryHarness() };
