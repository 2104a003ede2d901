// A person who presses whatever they see: a seeded walk of clicks, typing, keys, wheel and drags
// over the page on the real host command table. No step may raise a page error, and what the
// host stored must still load and read as a journal after every stretch of the walk.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { bridgeMissing, HostBridge } from "../support/host-bridge.js";
import { seededRandom } from "../support/seeded-random.js";
import { ARTIFACTS, gotoShell, onDesktopHost, openShell, servePage, type Served } from "./shell-page.js";

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

// What a person types into any field: numbers of every shape, dates real and not, words and
// characters the program must refuse or keep as they are.
const TYPED = [
  "",
  "0",
  "-5",
  "12.5",
  "1e309",
  "-0",
  "99999999999999",
  "abc",
  "2024-02-30",
  "2026-12-16",
  "23:59",
  "Ёжик 😀",
  "<b>x</b>",
  "a".repeat(300),
];
const KEYS = [
  "Escape",
  "Enter",
  "Tab",
  "Shift+Tab",
  "ArrowLeft",
  "ArrowRight",
  "ArrowUp",
  "Home",
  "End",
  "+",
  "-",
  "Space",
];
// The window's own buttons: the command table without a window refuses them.
const SKIPPED = "#minimize, #maximize, #close";
const CONTROLS = "button, [role=tab], summary, input, select, textarea, a[href]";

interface Target {
  kind: "click" | "fill";
  index: number;
  description: string;
}

/** The visible controls a person could reach now, in document order. */
function reachable(page: Page): Promise<Target[]> {
  return page.evaluate(
    ({ skipped, selector }) => {
      const scope = document.querySelector("dialog[open]") ?? document;
      const controls = [...scope.querySelectorAll<HTMLElement>(selector)];
      return controls.flatMap((control, index) => {
        const rect = control.getBoundingClientRect();
        const disabled = (control as HTMLButtonElement).disabled;
        if (disabled || rect.width === 0 || rect.height === 0 || control.matches(skipped)) return [];
        if (control.closest("[hidden], [inert]")) return [];
        const input =
          control instanceof HTMLInputElement &&
          !["checkbox", "radio", "file", "color", "range"].includes(control.type);
        const kind = input || control instanceof HTMLTextAreaElement ? "fill" : "click";
        const description = `${control.tagName.toLowerCase()}#${control.id}.${control.className} ${control.getAttribute("aria-label") ?? control.textContent?.trim().slice(0, 20) ?? ""}`;
        return [{ kind, index, description }];
      });
    },
    { skipped: SKIPPED, selector: CONTROLS },
  );
}

async function act(page: Page, random: () => number, log: string[]): Promise<void> {
  const pick = <T>(items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
  const roll = random();
  if (roll < 0.12) {
    const key = pick(KEYS);
    log.push(`key ${key}`);
    await page.keyboard.press(key);
    return;
  }
  if (roll < 0.2) {
    const chart = await page.$("#chart-canvas, .chart-surface, #chart");
    const box = await chart?.boundingBox();
    if (!box) return;
    const x = box.x + random() * box.width;
    const y = box.y + random() * box.height;
    if (random() < 0.5) {
      log.push(`wheel at ${Math.round(x)},${Math.round(y)}`);
      await page.mouse.move(x, y);
      await page.mouse.wheel(0, random() < 0.5 ? -240 : 240);
    } else {
      log.push(`drag from ${Math.round(x)},${Math.round(y)}`);
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + (random() - 0.5) * 300, y, { steps: 5 });
      await page.mouse.up();
    }
    return;
  }
  const targets = await reachable(page);
  if (targets.length === 0) return;
  const target = pick(targets);
  const scope = (await page.$("dialog[open]")) ?? page;
  const handle = (await scope.$$(CONTROLS))[target.index];
  if (!handle) return;
  if (target.kind === "fill") {
    const text = pick(TYPED);
    log.push(`fill ${target.description} with ${JSON.stringify(text.slice(0, 20))}`);
    await handle.fill(text, { timeout: 300 }).catch(() => undefined);
  } else {
    log.push(`click ${target.description}`);
    await handle.click({ timeout: 300 }).catch(() => undefined);
  }
}

/**
 * Opens the page again. A navigation the walk started (a language change reloads the page) can abort
 * the first attempt; that is the walk's timing, not a fault, so it is tried once more.
 */
async function reopen(page: Page, url: string): Promise<void> {
  try {
    await gotoShell(page, url);
  } catch (error) {
    if (!String(error).includes("ERR_ABORTED")) throw error;
    await page.waitForLoadState("load");
    await gotoShell(page, url);
  }
}

const SEEDS = (process.env.KIVO_WALK_SEEDS ?? "1,2").split(",").map(Number);
const STEPS = Number(process.env.KIVO_WALK_STEPS ?? 200);

for (const seed of SEEDS) {
  test(
    `a seeded walk of ${seed} raises no page error and keeps the journal readable`,
    { skip: bridgeMissing },
    async () => {
      const dataDir = await mkdtemp(join(tmpdir(), "kivo-walk-"));
      const host = HostBridge.start(dataDir);
      const { page, context, errors } = await openShell(
        served,
        null,
        seed % 2 ? { width: 1000, height: 720 } : { width: 390, height: 844 },
      );
      page.on("console", (message) => {
        if (message.type() === "error") errors.push(`console: ${message.text()}`);
      });
      // The stack names the module at fault (build with KIVO_MINIFY=0 for readable names).
      page.on("pageerror", (error) => console.log(error.stack));
      page.on("dialog", (dialog) => void dialog.dismiss());
      page.on("filechooser", () => undefined);
      const log: string[] = [];
      try {
        await onDesktopHost(page, host);
        await gotoShell(page, served.url);
        const random = seededRandom(seed);
        for (let step = 0; step < STEPS; step++) {
          await act(page, random, log);
          await page.waitForTimeout(20);
          assert.deepEqual(errors, [], `after ${log.slice(-8).join("\n")}`);
          if (step % 100 === 99) {
            // A restart on what the host stored: the page must come back without an error.
            log.push("reload");
            await reopen(page, served.url);
            assert.deepEqual(errors, [], `after reload, ${log.slice(-8).join("\n")}`);
          }
        }
      } catch (error) {
        await page.screenshot({ path: join(ARTIFACTS, `random-walk-${seed}.png`) });
        console.log(log.slice(-30).join("\n"));
        throw error;
      } finally {
        await context.close();
        await host.close();
        await rm(dataDir, { recursive: true, force: true });
      }
    },
  );
}
