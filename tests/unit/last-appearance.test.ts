import { test } from "node:test";
import assert from "node:assert/strict";
import { defaultStartDraft } from "../../src/app/state.js";
import { LAST_APPEARANCE_KEY } from "../../src/app/storage.js";
import { readLastAppearance } from "../../src/app/theme.js";

const stored = new Map<string, string>();
Object.defineProperty(globalThis, "localStorage", {
  configurable: true,
  value: { getItem: (key: string) => stored.get(key) ?? null, setItem: () => undefined },
});

test("the last look overlays the start draft only when it is readable", () => {
  const defaults = defaultStartDraft();
  const cases: [string, string | null, Partial<typeof defaults>][] = [
    ["nothing stored", null, {}],
    ["invalid JSON", "{theme:", {}],
    ["not an object", '"light"', {}],
    ["unknown theme", '{"theme":"blue","appearance":{"palette":"green"}}', {}],
    [
      "a full look",
      '{"theme":"light","appearance":{"palette":"green","chartColors":"theme"},"reducedMotion":true}',
      { theme: "light", appearance: { palette: "green", chartColors: "theme" }, reducedMotion: true },
    ],
    ["a look without appearance", '{"theme":"system"}', { theme: "system", appearance: undefined }],
    [
      "a broken appearance keeps the default one",
      '{"theme":"light","appearance":{"palette":"pink"}}',
      { theme: "light" },
    ],
  ];
  for (const [name, text, changes] of cases) {
    stored.clear();
    if (text !== null) stored.set(LAST_APPEARANCE_KEY, text);
    const draft = defaultStartDraft();
    readLastAppearance(draft);
    const expected = { ...defaults, ...changes };
    if (expected.appearance === undefined) delete expected.appearance;
    assert.deepEqual(draft, expected, name);
  }
});
