import { test } from "node:test";
import assert from "node:assert/strict";
import { releaseNote, updateControls } from "../../src/update-view.js";

test("each update state decides the check button, the primary button and the header mark", () => {
  const cases: [string, boolean, string | null, boolean][] = [
    ["unavailable", true, null, false],
    ["idle", false, null, false],
    ["checking", true, null, false],
    ["available", false, "Загрузить обновление", true],
    ["current", false, null, false],
    ["downloading", true, null, false],
    ["downloaded", false, "Перезапустить и обновить", true],
    ["installing", false, null, false],
    ["installed", false, null, false],
    ["error", false, null, false],
  ];
  for (const [state, checkDisabled, primaryLabel, ready] of cases) {
    assert.deepEqual(updateControls(state), { checkDisabled, primaryLabel, ready }, state);
  }
});

test("a release note is English only when English is chosen and the table has the version", () => {
  const english = { "2.0.0": "Several graphs." };
  const entry = { version: "2.0.0", notes: "Несколько графиков." };
  assert.equal(releaseNote(entry, "en", english), "Several graphs.");
  assert.equal(releaseNote(entry, "ru", english), "Несколько графиков.");
  assert.equal(releaseNote({ version: "1.0.0", notes: "Первая версия." }, "en", english), "Первая версия.");
  assert.equal(
    releaseNote({ version: "toString", notes: "Служебное имя." }, "en", english),
    "Служебное имя.",
  );
});
