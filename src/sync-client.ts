// The device side of sync: pairing credentials, the three requests to the sync server, the sync
// markers and the rule that decides between upload, download and asking the user.
import type { HostChannel } from "./desktop-api.js";
import type { Journal } from "./domain.js";
import { localizeUI } from "./i18n.js";
import { refusalText } from "./norda-files.js";
import { decryptSnapshot, encryptSnapshot, type SyncCredentials } from "./sync-crypto.js";

export type { SyncCredentials } from "./sync-crypto.js";

/**
 * The sync server's origin. Inside the desktop program the host hands it over (the page may
 * connect to nothing else); a web copy of the interface talks to its own origin.
 */
export const SYNC_API_URL: string = hostSyncOrigin();

function hostSyncOrigin(): string {
  const host = (globalThis as { __kivoHost?: { syncOrigin?: unknown } }).__kivoHost;
  return typeof host?.syncOrigin === "string" ? host.syncOrigin : "";
}

export const CREDENTIALS_KEY = "kivo.sync.credentials.v1";
export const MARKER_PREFIX = "kivo.sync.marker.v1:";
export const DEFAULT_TIMEOUT_MS = 30000;

const PAIRING_DAMAGED = "Файл сопряжения не распознан или повреждён";

function fail(message: string): never {
  throw new Error(localizeUI(message));
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isRevision(value: unknown, least: number): value is number {
  return Number.isSafeInteger(value) && (value as number) >= least;
}

const HEX_64 = /^[0-9a-fA-F]{64}$/;

/** Validated credentials: exactly the four keys, token and key in lower case, the account id as given. */
export function parseSyncCredentials(input: unknown): SyncCredentials {
  let value = input;
  if (typeof input === "string") {
    try {
      value = JSON.parse(input) as unknown;
    } catch {
      // The parser's message may quote the file, and with it key material.
      fail(PAIRING_DAMAGED);
    }
  }
  if (
    !isObject(value) ||
    value.version !== 1 ||
    typeof value.accountId !== "string" ||
    !/^[0-9a-fA-F-]{36}$/.test(value.accountId) ||
    typeof value.token !== "string" ||
    !HEX_64.test(value.token) ||
    typeof value.encryptionKey !== "string" ||
    !HEX_64.test(value.encryptionKey)
  ) {
    fail(PAIRING_DAMAGED);
  }
  return {
    version: 1,
    accountId: value.accountId,
    token: value.token.toLowerCase(),
    encryptionKey: value.encryptionKey.toLowerCase(),
  };
}

const REFUSALS: Readonly<Record<string, string>> = {
  unauthorized: "Ключ сопряжения не принят. Импортируй актуальный файл сопряжения.",
  origin_not_allowed: "Этот адрес приложения не разрешён сервером синхронизации.",
  payload_too_large: "Дневник слишком большой для отправки на сервер.",
  revision_conflict: "Облачная копия изменилась на другом устройстве.",
  internal_error: "Сервер временно не смог обработать запрос.",
};

export class SyncRequestError extends Error {
  override name = "SyncRequestError";
  constructor(
    readonly status: number,
    readonly code: string | null,
    readonly details: unknown,
  ) {
    const known = code !== null && Object.hasOwn(REFUSALS, code) ? REFUSALS[code] : undefined;
    super(known ? localizeUI(known) : localizeUI`Ошибка сервера синхронизации (${status}).`);
  }
}

export interface GraphListEntry {
  graphId: string;
  [key: string]: unknown;
}

export interface CloudCopy<T = Journal> {
  revision: number;
  updatedAt: unknown;
  journal: T;
}

export interface WriteConfirmation {
  graphId: string;
  revision: number;
  [key: string]: unknown;
}

export interface SyncClient<T = Journal> {
  listGraphs(credentials: SyncCredentials): Promise<GraphListEntry[]>;
  readJournal(credentials: SyncCredentials, graphId: string): Promise<CloudCopy<T> | null>;
  writeJournal(credentials: SyncCredentials, journal: T, baseRevision: number): Promise<WriteConfirmation>;
}

export interface SyncClientOptions<T> {
  baseUrl?: string;
  fetch?: typeof globalThis.fetch | null;
  validate?: (value: unknown) => T;
  timeoutMs?: number;
}

interface RequestShape {
  method: "GET" | "PUT";
  path: string;
  body?: unknown;
}

function platformFetch(): typeof globalThis.fetch | null {
  return typeof globalThis.fetch === "function" ? globalThis.fetch.bind(globalThis) : null;
}

export function createSyncClient<T extends { id: string } = Journal>(
  options: SyncClientOptions<T> = {},
): SyncClient<T> {
  const send = options.fetch === undefined ? platformFetch() : options.fetch;
  if (!send) fail("Сетевые запросы недоступны в этой версии приложения");
  const baseUrl = options.baseUrl ?? SYNC_API_URL;
  const validate = options.validate ?? ((value: unknown) => value as T);
  const timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;

  async function request(
    credentials: SyncCredentials,
    shape: RequestShape,
  ): Promise<Record<string, unknown>> {
    const { token } = parseSyncCredentials(credentials);
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, timeoutMs);
    try {
      let status: number;
      let body: unknown;
      try {
        const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
        if (shape.body !== undefined) headers["Content-Type"] = "application/json";
        const response = await send!(baseUrl + shape.path, {
          method: shape.method,
          headers,
          cache: "no-store",
          signal: controller.signal,
          ...(shape.body === undefined ? {} : { body: JSON.stringify(shape.body) }),
        });
        status = response.status;
        body = JSON.parse(await response.text()) as unknown;
      } catch {
        fail(
          timedOut
            ? "Сервер синхронизации не ответил вовремя. Повтори попытку."
            : "Нет соединения с сервером синхронизации или получен некорректный ответ.",
        );
      }
      if (status < 200 || status > 299) {
        const code = isObject(body) && typeof body.error === "string" ? body.error : null;
        throw new SyncRequestError(status, code, body);
      }
      if (!isObject(body)) fail("Сервер вернул некорректный ответ");
      return body;
    } finally {
      clearTimeout(timer);
    }
  }

  const graphPath = (graphId: string): string => `/v1/graphs/${encodeURIComponent(graphId)}`;

  return {
    async listGraphs(credentials) {
      const body = await request(credentials, { method: "GET", path: "/v1/graphs" });
      if (!Array.isArray(body.graphs)) fail("Сервер вернул неизвестный список графиков");
      return body.graphs as GraphListEntry[];
    },

    async readJournal(credentials, graphId) {
      let body: Record<string, unknown>;
      try {
        body = await request(credentials, { method: "GET", path: graphPath(graphId) });
      } catch (error) {
        if (error instanceof SyncRequestError && error.status === 404) return null;
        throw error;
      }
      if (body.graphId !== graphId || !isRevision(body.revision, 1)) {
        fail("Сервер вернул некорректную версию графика");
      }
      const journal = await decryptSnapshot(body, parseSyncCredentials(credentials), graphId, validate);
      if (journal.id !== graphId) fail("ID облачного дневника не совпадает с его содержимым");
      return { revision: body.revision, updatedAt: body.updatedAt, journal };
    },

    async writeJournal(credentials, journal, baseRevision) {
      if (!isRevision(baseRevision, 0)) fail("Некорректная версия облачной копии");
      const valid = parseSyncCredentials(credentials);
      const sealed = await encryptSnapshot(journal, valid, journal.id);
      const body = await request(valid, {
        method: "PUT",
        path: graphPath(journal.id),
        body: { baseRevision, ...sealed },
      });
      if (body.graphId !== journal.id || body.revision !== baseRevision + 1) {
        fail("Сервер не подтвердил сохранение ожидаемой версии графика");
      }
      return body as WriteConfirmation;
    },
  };
}

// ---- Device-side state ------------------------------------------------------------------------

export type KeyValueStore = Pick<Storage, "getItem" | "setItem">;

/** The operating system's per-user protection of a stored secret (the desktop host provides one). */
export interface SecretProtector {
  protect(plain: string): Promise<string>;
  unprotect(sealed: string): Promise<string>;
}

export interface SyncStorage {
  storage: KeyValueStore | null;
  protector: SecretProtector | null;
}

function pageStorage(): KeyValueStore | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The host's command pair, when the page runs inside the desktop program. */
export function hostProtector(): SecretProtector | null {
  const host = (globalThis as { __kivoHost?: Pick<HostChannel, "invoke"> }).__kivoHost;
  if (!host) return null;
  const call = async (command: "protect_secret" | "unprotect_secret", data: string): Promise<string> => {
    let result: unknown;
    try {
      result = await host.invoke(command, { data });
    } catch (error) {
      // The host refuses with a message text; the interface shows errors by their message.
      throw new Error(refusalText(error), { cause: error });
    }
    if (typeof result !== "string") throw new Error(`${command}: ${typeof result}`);
    return result;
  };
  return {
    protect: (plain) => call("protect_secret", plain),
    unprotect: (sealed) => call("unprotect_secret", sealed),
  };
}

export function defaultSyncStorage(): SyncStorage {
  return { storage: pageStorage(), protector: hostProtector() };
}

/** Protected values carry this prefix; anything else under the key is a plain value. */
export const PROTECTED_PREFIX = "kivo-protected:";

function readKey(storage: KeyValueStore | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeKey(storage: KeyValueStore | null, key: string, value: string): void {
  if (!storage) fail("Локальное хранилище недоступно");
  try {
    storage.setItem(key, value);
  } catch {
    fail("Локальное хранилище недоступно");
  }
}

async function storeCredentials(credentials: SyncCredentials, target: SyncStorage): Promise<void> {
  if (!target.storage) fail("Локальное хранилище недоступно");
  const text = JSON.stringify(credentials);
  const value = target.protector ? PROTECTED_PREFIX + (await target.protector.protect(text)) : text;
  writeKey(target.storage, CREDENTIALS_KEY, value);
}

async function readCredentialText(raw: string, protector: SecretProtector | null): Promise<string | null> {
  if (!raw.startsWith(PROTECTED_PREFIX)) return raw;
  if (!protector) return null;
  try {
    return await protector.unprotect(raw.slice(PROTECTED_PREFIX.length));
  } catch {
    return null;
  }
}

/** The stored credentials, or null; a plain value found here is stored protected at once. */
export async function loadSyncCredentials(
  source: SyncStorage = defaultSyncStorage(),
): Promise<SyncCredentials | null> {
  const raw = readKey(source.storage, CREDENTIALS_KEY);
  if (raw === null) return null;
  const text = await readCredentialText(raw, source.protector);
  if (text === null) return null;
  let credentials: SyncCredentials;
  try {
    credentials = parseSyncCredentials(text);
  } catch {
    return null;
  }
  if (!raw.startsWith(PROTECTED_PREFIX) && source.protector) {
    try {
      await storeCredentials(credentials, source);
    } catch {
      // The plain value stays readable; the next load or pairing tries to protect it again.
    }
  }
  return credentials;
}

export async function saveSyncCredentials(
  input: unknown,
  target: SyncStorage = defaultSyncStorage(),
): Promise<SyncCredentials> {
  const credentials = parseSyncCredentials(input);
  await storeCredentials(credentials, target);
  return credentials;
}

/**
 * The last moment both sides held the same journal. Revisions restart after a restore or an
 * import, so the document's `updatedAt` is kept too: a revision alone could match by chance.
 */
export interface SyncMarker {
  serverRevision: number;
  localRevision: number;
  localUpdatedAt: string;
}

const markerKey = (accountId: string, graphId: string): string => `${MARKER_PREFIX}${accountId}:${graphId}`;

export function getSyncMarker(
  accountId: string,
  graphId: string,
  storage: KeyValueStore | null = pageStorage(),
): SyncMarker | null {
  const raw = readKey(storage, markerKey(accountId, graphId));
  if (raw === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw) as unknown;
  } catch {
    return null;
  }
  if (
    !isObject(value) ||
    !isRevision(value.serverRevision, 1) ||
    !isRevision(value.localRevision, 0) ||
    typeof value.localUpdatedAt !== "string"
  ) {
    return null;
  }
  return {
    serverRevision: value.serverRevision,
    localRevision: value.localRevision,
    localUpdatedAt: value.localUpdatedAt,
  };
}

export function setSyncMarker(
  accountId: string,
  graphId: string,
  marker: SyncMarker,
  storage: KeyValueStore | null = pageStorage(),
): void {
  const { serverRevision, localRevision, localUpdatedAt } = marker;
  writeKey(
    storage,
    markerKey(accountId, graphId),
    JSON.stringify({ serverRevision, localRevision, localUpdatedAt }),
  );
}

/** The marker that records `journal` as the local side of server revision `serverRevision`. */
export function markerFor(
  journal: Pick<Journal, "revision" | "updatedAt">,
  serverRevision: number,
): SyncMarker {
  return { serverRevision, localRevision: journal.revision, localUpdatedAt: journal.updatedAt };
}

export type SyncDecision = "unchanged" | "download" | "upload" | "conflict";

export function syncAction(
  local: Pick<Journal, "revision" | "updatedAt">,
  remote: Pick<CloudCopy<unknown>, "revision">,
  marker: SyncMarker | null,
): SyncDecision {
  if (!marker) return "conflict";
  const localChanged = local.revision !== marker.localRevision || local.updatedAt !== marker.localUpdatedAt;
  const cloudChanged = remote.revision !== marker.serverRevision;
  if (localChanged) return cloudChanged ? "conflict" : "upload";
  return cloudChanged ? "download" : "unchanged";
}

/** A cloud copy may replace the local graph only if nothing was saved since the sync began. */
export function assertSyncTarget(
  current: Pick<Journal, "id" | "revision"> | null | undefined,
  snapshot: Pick<Journal, "id" | "revision">,
): void {
  if (!current || current.id !== snapshot.id || current.revision !== snapshot.revision) {
    fail("График изменился во время синхронизации. Повтори синхронизацию, чтобы сохранить новые записи.");
  }
}
