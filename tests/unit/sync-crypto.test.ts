import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { validateJournal } from "../../src/domain.js";
import { parseSyncCredentials } from "../../src/sync-client.js";
import {
  createSyncCredentials,
  decryptSnapshot,
  encryptSnapshot,
  type EncryptedSnapshot,
  type SyncCredentials,
} from "../../src/sync-crypto.js";
import { graph, withEvent } from "../support/journals.js";

const KEY = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const TOKEN = "f".repeat(64);
const ACCOUNT = "0A1B2C3D-0000-4000-8000-00000000abcd";
const credentials: SyncCredentials = { version: 1, accountId: ACCOUNT, token: TOKEN, encryptionKey: KEY };

const b64url = (bytes: Uint8Array): string => Buffer.from(bytes).toString("base64url");
const unb64url = (text: string): Uint8Array<ArrayBuffer> => new Uint8Array(Buffer.from(text, "base64url"));

/** Flips the lowest bit of one byte of a base64url field. */
function flipped(text: string, index: number): string {
  const bytes = unb64url(text);
  bytes[index] = bytes[index]! ^ 1;
  return b64url(bytes);
}

const DAMAGED = "Файл сопряжения не распознан или повреждён";
const BAD_DATA = "Некорректные зашифрованные данные";

describe("parseSyncCredentials", () => {
  test("keeps exactly the four keys, lower-cases token and key, keeps the account id's case", () => {
    const parsed = parseSyncCredentials(
      JSON.stringify({
        extra: 1,
        encryptionKey: KEY.toUpperCase(),
        token: TOKEN.toUpperCase(),
        accountId: ACCOUNT,
        version: 1,
      }),
    );
    assert.deepEqual(Object.keys(parsed), ["version", "accountId", "token", "encryptionKey"]);
    assert.deepEqual(parsed, { version: 1, accountId: ACCOUNT, token: TOKEN, encryptionKey: KEY });
  });

  const refused: [string, unknown][] = [
    ["a 63-digit token", { ...credentials, token: TOKEN.slice(1) }],
    ["version 2", { ...credentials, version: 2 }],
    ["a missing key", { version: 1, accountId: ACCOUNT, token: TOKEN }],
    ["a 35-character account id", { ...credentials, accountId: ACCOUNT.slice(1) }],
    ["a non-hex key", { ...credentials, encryptionKey: "g" + KEY.slice(1) }],
    ["an array", [credentials]],
    ["null", null],
  ];
  for (const [name, value] of refused) {
    test(`refuses ${name}`, () => {
      assert.throws(() => parseSyncCredentials(value), { message: DAMAGED });
      assert.throws(() => parseSyncCredentials(JSON.stringify(value)), { message: DAMAGED });
    });
  }

  test("a text that is not JSON gets the fixed message, never the parser's quote of the key", () => {
    const broken = `{"version":1,"encryptionKey":"${KEY}" "token":"${TOKEN}"}`;
    assert.throws(
      () => parseSyncCredentials(broken),
      (error: Error) => error.message === DAMAGED && !error.message.includes(KEY.slice(0, 8)),
    );
  });
});

describe("createSyncCredentials", () => {
  test("fresh credentials pass validation and differ each time", () => {
    const a = createSyncCredentials();
    const b = createSyncCredentials();
    assert.deepEqual(parseSyncCredentials(a), a);
    assert.match(a.accountId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.notEqual(a.encryptionKey, b.encryptionKey);
    assert.notEqual(a.token, b.token);
  });
});

describe("snapshot encryption", () => {
  const journal = withEvent(graph("Поездка"), "Пересадка в Берлине", 12.5);

  test("round trip through validateJournal; two encryptions differ in nonce and ciphertext", async () => {
    const first = await encryptSnapshot(journal, credentials);
    const second = await encryptSnapshot(journal, credentials);
    assert.equal(first.cipherVersion, 1);
    assert.match(first.nonce, /^[A-Za-z0-9_-]{16}$/);
    assert.notEqual(first.nonce, second.nonce);
    assert.notEqual(first.ciphertext, second.ciphertext);
    assert.deepEqual(await decryptSnapshot(first, credentials, journal.id, validateJournal), journal);
  });

  test("the ciphertext is AES-256-GCM of the compact JSON under the documented associated data", async () => {
    const sealed = await encryptSnapshot(journal, credentials);
    const key = await crypto.subtle.importKey("raw", Buffer.from(KEY, "hex"), "AES-GCM", false, ["decrypt"]);
    const additionalData = new Uint8Array(
      Buffer.concat([
        Buffer.from("KIVO-SYNC-v1"),
        Buffer.from([0]),
        Buffer.from(ACCOUNT),
        Buffer.from([0]),
        Buffer.from(journal.id),
      ]),
    );
    const plain = await crypto.subtle.decrypt(
      { name: "AES-GCM", iv: unb64url(sealed.nonce), additionalData, tagLength: 128 },
      key,
      unb64url(sealed.ciphertext),
    );
    assert.equal(Buffer.from(plain).toString("utf8"), JSON.stringify(journal));
  });

  test("every tampering is refused by authentication and yields nothing", async () => {
    const sealed = await encryptSnapshot(journal, credentials);
    const lastByte = unb64url(sealed.ciphertext).length - 1;
    const cases: [string, EncryptedSnapshot, SyncCredentials, string][] = [
      ["a nonce byte", { ...sealed, nonce: flipped(sealed.nonce, 0) }, credentials, journal.id],
      [
        "a ciphertext byte",
        { ...sealed, ciphertext: flipped(sealed.ciphertext, 3) },
        credentials,
        journal.id,
      ],
      [
        "a tag byte",
        { ...sealed, ciphertext: flipped(sealed.ciphertext, lastByte) },
        credentials,
        journal.id,
      ],
      ["another key", sealed, { ...credentials, encryptionKey: "1" + KEY.slice(1) }, journal.id],
      ["another account id case", sealed, { ...credentials, accountId: ACCOUNT.toLowerCase() }, journal.id],
      ["another graph id", sealed, credentials, "other-graph"],
    ];
    for (const [name, snapshot, keys, graphId] of cases) {
      let validated = false;
      await assert.rejects(
        decryptSnapshot(snapshot, keys, graphId, (value) => ((validated = true), value)),
        (error: Error) => error.name === "OperationError",
        name,
      );
      assert.equal(validated, false, name);
    }
  });

  test("malformed snapshots are refused before decryption", async () => {
    const sealed = await encryptSnapshot(journal, credentials);
    const cases: [string, unknown, string][] = [
      ["cipherVersion 2", { ...sealed, cipherVersion: 2 }, "Неизвестный формат синхронизации"],
      ["not an object", "snapshot", "Неизвестный формат синхронизации"],
      ["an 11-byte nonce", { ...sealed, nonce: b64url(new Uint8Array(11)) }, BAD_DATA],
      ["a 17-character nonce", { ...sealed, nonce: sealed.nonce + "A" }, BAD_DATA],
      [
        "a padded nonce",
        { ...sealed, nonce: Buffer.from(new Uint8Array(12)).toString("base64").slice(0, 15) + "=" },
        BAD_DATA,
      ],
      [
        "a standard-alphabet character",
        { ...sealed, ciphertext: "+" + sealed.ciphertext.slice(1) },
        BAD_DATA,
      ],
      ["an empty ciphertext", { ...sealed, ciphertext: "" }, BAD_DATA],
      ["a 15-byte ciphertext", { ...sealed, ciphertext: b64url(new Uint8Array(15)) }, BAD_DATA],
    ];
    for (const [name, snapshot, message] of cases) {
      await assert.rejects(decryptSnapshot(snapshot, credentials, journal.id), { message }, name);
    }
  });

  test("refusals of the journal, the key and the ids", async () => {
    await assert.rejects(encryptSnapshot(null, credentials), {
      message: "Некорректный дневник или ключ синхронизации",
    });
    await assert.rejects(
      encryptSnapshot(journal, { ...credentials, version: 2 } as unknown as SyncCredentials),
      {
        message: "Некорректный дневник или ключ синхронизации",
      },
    );
    await assert.rejects(encryptSnapshot(journal, { ...credentials, encryptionKey: KEY.slice(2) }), {
      message: "Некорректный ключ шифрования",
    });
    await assert.rejects(encryptSnapshot(journal, { ...credentials, token: "x" }), {
      message: "Некорректный токен синхронизации",
    });
    await assert.rejects(encryptSnapshot(journal, credentials, 7), {
      message: "Не заданы аккаунт или график",
    });
  });

  test("a plaintext that is not UTF-8, or not a valid journal, is refused", async () => {
    const key = await crypto.subtle.importKey("raw", Buffer.from(KEY, "hex"), "AES-GCM", false, ["encrypt"]);
    const additionalData = new TextEncoder().encode(`KIVO-SYNC-v1\0${ACCOUNT}\0g`);
    const seal = async (bytes: Uint8Array<ArrayBuffer>): Promise<EncryptedSnapshot> => {
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const out = await crypto.subtle.encrypt({ name: "AES-GCM", iv, additionalData }, key, bytes);
      return { cipherVersion: 1, nonce: b64url(iv), ciphertext: b64url(new Uint8Array(out)) };
    };
    await assert.rejects(
      decryptSnapshot(await seal(new Uint8Array([0x7b, 0xff, 0x7d])), credentials, "g"),
      TypeError,
    );
    await assert.rejects(
      decryptSnapshot(
        await seal(new TextEncoder().encode('{"schemaVersion":2,"id":""}')),
        credentials,
        "g",
        validateJournal,
      ),
      { message: "Отсутствует id" },
    );
  });
});
