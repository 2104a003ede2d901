import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { createFileClient, FileServiceError, isMissing } from "../../src/norda-files.js";
import { memoryKind } from "../support/file-harness.js";
import { profileIoCases } from "../support/profile-io-cases.js";

profileIoCases(memoryKind);

describe("file client", () => {
  it("sends each operation as one profile_io command with its arguments", async () => {
    const sent: unknown[] = [];
    const answers: Record<string, unknown> = { read: "text", list: ["a.json"], stat: 1500 };
    const client = createFileClient(async (command, args) => {
      sent.push({ command, ...args });
      return answers[args.op as string] ?? null;
    });
    assert.equal(await client.readFile("journal.json"), "text");
    assert.deepEqual(await client.readdir("graphs"), ["a.json"]);
    assert.deepEqual(await client.stat("graphs/a.json"), { mtimeMs: 1500, mtime: new Date(1500) });
    await client.writeFile("journal.json", "{}");
    await client.rename("journal.json.tmp", "journal.json");
    assert.deepEqual(sent, [
      { command: "profile_io", op: "read", file: "journal.json" },
      { command: "profile_io", op: "list", file: "graphs" },
      { command: "profile_io", op: "stat", file: "graphs/a.json" },
      { command: "profile_io", op: "write", file: "journal.json", data: "{}" },
      { command: "profile_io", op: "rename", file: "journal.json.tmp", target: "journal.json" },
    ]);
  });

  it("raises the host's message and code, or the text of whatever the host refused with", async () => {
    const refusals = [
      {
        refusal: { code: "ENOENT", message: "No such file or directory" },
        message: "No such file or directory",
        code: "ENOENT",
      },
      { refusal: { code: "EIO", message: "Хранилище занято" }, message: "Хранилище занято", code: "EIO" },
      {
        refusal: "Команда profile_io: не хватает аргумента file",
        message: "Команда profile_io: не хватает аргумента file",
        code: undefined,
      },
      { refusal: new Error("bridge gone"), message: "bridge gone", code: undefined },
      { refusal: { reason: 5 }, message: '{"reason":5}', code: undefined },
    ];
    for (const { refusal, message, code } of refusals) {
      const client = createFileClient(() => Promise.reject(refusal));
      const error = await client.readFile("journal.json").catch((caught: unknown) => caught);
      assert.ok(error instanceof FileServiceError);
      assert.equal(error.message, message);
      assert.equal(error.code, code);
      assert.equal(isMissing(error), code === "ENOENT");
    }
  });

  it("refuses an answer of the wrong type instead of passing it on", async () => {
    const client = createFileClient(async () => 42);
    await assert.rejects(client.readFile("journal.json"), FileServiceError);
    await assert.rejects(client.readdir("graphs"), FileServiceError);
  });
});
