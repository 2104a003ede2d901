import assert from "node:assert/strict";
import { describe, test } from "node:test";

/** A real key-value store with the browser's interface, optionally failing on every call. */
class MemoryStorage {
  readonly items = new Map<string, string>();
  constructor(private readonly failing = false) {}
  getItem(key: string): string | null {
    if (this.failing) throw new Error("storage unavailable");
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.failing) throw new Error("storage unavailable");
    this.items.set(key, value);
  }
  removeItem(key: string): void {
    if (this.failing) throw new Error("storage unavailable");
    this.items.delete(key);
  }
}

let instance = 0;

/** A fresh module instance that reads its preference from the given storage at start. */
async function loadWith(storage: MemoryStorage) {
  Object.defineProperty(globalThis, "localStorage", { value: storage, configurable: true, writable: true });
  return import(`../../src/volume-layout.js?instance=${++instance}`) as Promise<
    typeof import("../../src/volume-layout.js")
  >;
}

describe("volume area height", () => {
  test("bounds keep a price plot of 120 beside 72 units of chrome", async () => {
    const layout = await loadWith(new MemoryStorage());
    const cases: [number, { min: number; max: number }][] = [
      [300, { min: 56, max: 108 }],
      [200, { min: 56, max: 56 }],
      [1000, { min: 56, max: 280 }],
      [300.9, { min: 56, max: 108 }],
    ];
    for (const [height, bounds] of cases)
      assert.deepEqual(layout.volumePanelBounds(height), bounds, `${height}`);
  });

  test("a stored positive number replaces the default; anything else keeps 100", async () => {
    const cases: [string | undefined, number][] = [
      ["150", 150],
      [undefined, 100],
      ["0", 100],
      ["-20", 100],
      ["tall", 100],
    ];
    for (const [stored, expected] of cases) {
      const storage = new MemoryStorage();
      if (stored !== undefined) storage.items.set("kivo-volume-panel-height", stored);
      const layout = await loadWith(storage);
      assert.equal(layout.getVolumePanelHeight(2000), expected, `${stored}`);
    }
  });

  test("get clamps, set rounds within the bounds, save writes, reset removes", async () => {
    const storage = new MemoryStorage();
    storage.items.set("kivo-volume-panel-height", "250");
    const layout = await loadWith(storage);
    assert.equal(layout.getVolumePanelHeight(300), 108);
    assert.equal(layout.getVolumePanelHeight(1000), 250);
    assert.equal(layout.setVolumePanelHeight(90.6, 1000), 91);
    assert.equal(layout.setVolumePanelHeight(10, 1000), 56);
    assert.equal(layout.setVolumePanelHeight(500, 300), 108);
    assert.equal(storage.items.get("kivo-volume-panel-height"), "250", "set alone does not write");
    layout.saveVolumePanelHeight();
    assert.equal(storage.items.get("kivo-volume-panel-height"), "108");
    assert.equal(layout.resetVolumePanelHeight(), 100);
    assert.equal(storage.items.has("kivo-volume-panel-height"), false);
    assert.equal(layout.getVolumePanelHeight(1000), 100);
  });

  test("a failing storage is ignored and the in-memory preference stays in force", async () => {
    const layout = await loadWith(new MemoryStorage(true));
    assert.equal(layout.getVolumePanelHeight(1000), 100);
    assert.equal(layout.setVolumePanelHeight(140, 1000), 140);
    assert.doesNotThrow(() => layout.saveVolumePanelHeight());
    assert.equal(layout.getVolumePanelHeight(1000), 140);
    assert.equal(layout.resetVolumePanelHeight(), 100);
  });
});
