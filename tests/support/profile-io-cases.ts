// The file service's rules as the store and library rely on them, run against the in-memory model
// and the real host alike, so the model cannot drift from the host.
import assert from "node:assert/strict";
import { afterEach, beforeEach, describe, it } from "node:test";
import type { FileHarness, HarnessKind } from "./file-harness.js";

const SIZE_LIMIT = 67_108_864;
const BAD_PATH = "Недопустимый путь дневника";

export function profileIoCases(kind: HarnessKind): void {
  describe(`profile_io through the file client on the ${kind.label}`, { skip: kind.unavailable }, () => {
    let harness: FileHarness;
    beforeEach(async () => {
      harness = await kind.open();
    });
    afterEach(() => harness.close());

    it("refuses names outside the fixed shapes before anything else", async () => {
      const refused = [
        "graphs/a.txt",
        "graphs/.json5",
        "other/a.json",
        "graphs/sub/a.json",
        "/journal.json",
        "journal.json/",
        "",
        "graphs//a.json",
        "graphs\\a.json",
        "C:journal.json",
        "damaged.json",
        "preferences.json",
      ];
      for (const name of refused) {
        await assert.rejects(harness.files.readFile(name), { code: "EIO", message: BAD_PATH }, name);
      }
      const client = harness.files;
      await assert.rejects(client.stat("graphs/x.txt"), { code: "EIO", message: BAD_PATH });
      await assert.rejects(client.rename("journal.json", "graphs/a"), { code: "EIO", message: BAD_PATH });
    });

    it("reports missing files and folders as ENOENT and other failures as EIO", async () => {
      const cases = [
        { run: () => harness.files.readFile("journal.json"), code: "ENOENT" },
        { run: () => harness.files.readFile("damaged-1.json"), code: "ENOENT" },
        { run: () => harness.files.access("graphs"), code: "ENOENT" },
        { run: () => harness.files.readdir("backups"), code: "ENOENT" },
        { run: () => harness.files.unlink("journal.json.tmp"), code: "ENOENT" },
        { run: () => harness.files.writeFile("graphs/abcde.json", "{}"), code: "ENOENT" },
        { run: () => harness.files.copyFile("journal.json", "backups/a.json"), code: "ENOENT" },
      ];
      for (const [i, { run, code }] of cases.entries()) {
        await assert.rejects(run(), { code }, `case ${i}`);
      }
      await harness.files.mkdir("graphs");
      await assert.rejects(harness.files.unlink("graphs"), { code: "EIO" });
      await assert.rejects(harness.files.readFile("graphs"), { code: "EIO" });
    });

    it("writes, lists, copies, renames over an existing file, stats and removes", async () => {
      const files = harness.files;
      await files.mkdir("graphs");
      await files.mkdir("graphs");
      await files.writeFile("graphs/a.json", "первый");
      await files.writeFile("graphs/b.json", "second");
      assert.deepEqual((await files.readdir("graphs")).sort(), ["a.json", "b.json"]);
      await files.copyFile("graphs/a.json", "graphs/c.json");
      await files.rename("graphs/b.json", "graphs/a.json");
      assert.equal(await files.readFile("graphs/a.json"), "second");
      assert.equal(await files.readFile("graphs/c.json"), "первый");
      assert.deepEqual((await files.readdir("graphs")).sort(), ["a.json", "c.json"]);
      await harness.setModified("graphs/c.json", 1234);
      const { mtimeMs, mtime } = await files.stat("graphs/c.json");
      assert.equal(mtimeMs, 1234);
      assert.equal(mtime.getTime(), 1234);
      await files.unlink("graphs/c.json");
      await assert.rejects(files.access("graphs/c.json"), { code: "ENOENT" });
      const handle = await files.open("journal.json");
      await handle.writeFile(["held"]);
      await assert.rejects(files.access("journal.json"), { code: "ENOENT" });
      await handle.sync();
      await handle.close();
      assert.equal(await harness.peek("journal.json"), "held");
    });

    it("renames a file onto itself without losing it", async () => {
      await harness.files.writeFile("journal.json", "kept");
      await harness.files.rename("journal.json", "journal.json");
      assert.equal(await harness.peek("journal.json"), "kept");
      await assert.rejects(harness.files.rename("journal.json.tmp", "journal.json.tmp"), { code: "ENOENT" });
    });

    it("refuses to copy or rename a source over the size limit and keeps both names as they were", async () => {
      await harness.plant("journal.json", "x".repeat(SIZE_LIMIT + 1));
      await harness.files.mkdir("backups");
      const { files } = harness;
      for (const move of [
        () => files.copyFile("journal.json", "backups/a.json"),
        () => files.rename("journal.json", "backups/a.json"),
      ]) {
        await assert.rejects(move(), {
          code: "EIO",
          message: "Файл слишком большой",
        });
      }
      assert.equal((await harness.peek("journal.json"))?.length, SIZE_LIMIT + 1);
      assert.deepEqual(await harness.names("backups"), []);
    });

    it("writes exactly the size limit and refuses one byte more", async () => {
      await harness.files.writeFile("journal.json", "x".repeat(SIZE_LIMIT));
      assert.equal((await harness.files.readFile("journal.json")).length, SIZE_LIMIT);
      await assert.rejects(harness.files.writeFile("journal.json", "x".repeat(SIZE_LIMIT + 1)), {
        code: "EIO",
        message: "Файл слишком большой",
      });
      assert.equal((await harness.peek("journal.json"))?.length, SIZE_LIMIT);
    });
  });
}
