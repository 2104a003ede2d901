// End-to-end encryption of whole journal snapshots. The key comes from the pairing file and never
// leaves the device; the associated data binds each ciphertext to one account and one graph, so a
// snapshot cannot be replayed under another graph id or another account.
import { localizeUI } from "./i18n.js";

export interface SyncCredentials {
  version: 1;
  accountId: string;
  token: string;
  encryptionKey: string;
}

export interface EncryptedSnapshot {
  cipherVersion: 1;
  nonce: string;
  ciphertext: string;
}

const KEY_BYTES = 32;
const NONCE_BYTES = 12;
const TAG_BYTES = 16;
const AAD_LABEL = "KIVO-SYNC-v1";

function fail(message: string): never {
  throw new Error(localizeUI(message));
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function subtle(): SubtleCrypto {
  return globalThis.crypto.subtle;
}

export function toHex(bytes: Uint8Array): string {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

/** Exactly `length` bytes as hexadecimal digits of either case, else "Некорректный {label}". */
export function fromHex(value: unknown, length: number, label: string): Uint8Array<ArrayBuffer> {
  if (typeof value !== "string" || !new RegExp(`^[0-9a-fA-F]{${length * 2}}$`).test(value)) {
    fail(`Некорректный ${label}`);
  }
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = Number.parseInt(value.slice(i * 2, i * 2 + 2), 16);
  return bytes;
}

export function toBase64Url(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(start, start + 0x8000));
  }
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** Strict base64url: only the URL-safe alphabet, no padding, no length that leaves a remainder of 1. */
export function fromBase64Url(value: unknown): Uint8Array<ArrayBuffer> {
  if (typeof value !== "string" || !/^[A-Za-z0-9_-]+$/.test(value) || value.length % 4 === 1) {
    fail("Некорректные зашифрованные данные");
  }
  const padded = value.replace(/-/g, "+").replace(/_/g, "/") + "=".repeat((4 - (value.length % 4)) % 4);
  return Uint8Array.from(atob(padded), (char) => char.charCodeAt(0));
}

function associatedData(accountId: unknown, graphId: unknown): Uint8Array<ArrayBuffer> {
  if (typeof accountId !== "string" || typeof graphId !== "string") fail("Не заданы аккаунт или график");
  return new TextEncoder().encode(`${AAD_LABEL}\0${accountId}\0${graphId}`);
}

function encryptionKey(credentials: SyncCredentials): Uint8Array<ArrayBuffer> {
  return fromHex(credentials.encryptionKey, KEY_BYTES, "ключ шифрования");
}

async function aesKey(raw: Uint8Array<ArrayBuffer>, usage: "encrypt" | "decrypt"): Promise<CryptoKey> {
  return subtle().importKey("raw", raw, { name: "AES-GCM" }, false, [usage]);
}

export function createSyncCredentials(): SyncCredentials {
  const random = (length: number): string => toHex(globalThis.crypto.getRandomValues(new Uint8Array(length)));
  return {
    version: 1,
    accountId: globalThis.crypto.randomUUID(),
    token: random(32),
    encryptionKey: random(KEY_BYTES),
  };
}

export async function encryptSnapshot(
  journal: unknown,
  credentials: SyncCredentials,
  graphId: unknown = isObject(journal) ? journal.id : undefined,
): Promise<EncryptedSnapshot> {
  if (!isObject(journal) || !isObject(credentials) || credentials.version !== 1) {
    fail("Некорректный дневник или ключ синхронизации");
  }
  const rawKey = encryptionKey(credentials);
  fromHex(credentials.token, 32, "токен синхронизации");
  const key = await aesKey(rawKey, "encrypt");
  const nonce = globalThis.crypto.getRandomValues(new Uint8Array(NONCE_BYTES));
  const additionalData = associatedData(credentials.accountId, graphId);
  const plaintext = new TextEncoder().encode(JSON.stringify(journal));
  const sealed = await subtle().encrypt(
    { name: "AES-GCM", iv: nonce, additionalData, tagLength: TAG_BYTES * 8 },
    key,
    plaintext,
  );
  return { cipherVersion: 1, nonce: toBase64Url(nonce), ciphertext: toBase64Url(new Uint8Array(sealed)) };
}

export async function decryptSnapshot<T = unknown>(
  snapshot: unknown,
  credentials: SyncCredentials,
  graphId: unknown,
  validate: (value: unknown) => T = (value) => value as T,
): Promise<T> {
  if (
    !isObject(snapshot) ||
    snapshot.cipherVersion !== 1 ||
    !isObject(credentials) ||
    credentials.version !== 1
  ) {
    fail("Неизвестный формат синхронизации");
  }
  const rawKey = encryptionKey(credentials);
  const nonce = fromBase64Url(snapshot.nonce);
  const sealed = fromBase64Url(snapshot.ciphertext);
  if (nonce.length !== NONCE_BYTES || sealed.length < TAG_BYTES) fail("Некорректные зашифрованные данные");
  const additionalData = associatedData(credentials.accountId, graphId);
  const key = await aesKey(rawKey, "decrypt");
  const plaintext = await subtle().decrypt(
    { name: "AES-GCM", iv: nonce, additionalData, tagLength: TAG_BYTES * 8 },
    key,
    sealed,
  );
  const text = new TextDecoder("utf-8", { fatal: true }).decode(plaintext);
  return validate(JSON.parse(text) as unknown);
}
