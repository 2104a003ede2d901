// The settings and coin dialogs in Chromium on the browser bridge: fresh browser storage, a graph
// made through the bridge, then only the real buttons and keys.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { createJournal, upsertEvent, validateJournal, type Journal } from "../../src/domain.js";
import { TOKEN_NAMES } from "../../src/themes.js";
import { seriousViolations } from "../support/axe.js";
import { ARTIFACTS, gotoShell, openShell, servePage, type Served, type Opened } from "./shell-page.js";

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

/** A graph in the default look of its theme; its one fall of 90 leaves 10 of the initial 100. */
function fallingJournal(theme: "dark" | "light" = "dark"): Journal {
  return validateJournal(createJournal("Настройки", 100, theme));
}

const FALL = { date: "2026-03-02", time: "10:00", text: "Большой спад", delta: -90 };

/** A fresh browser profile on the browser bridge, with the graph made through `desktop`. */
async function shellWithGraph(journal: Journal, viewport = { width: 1000, height: 720 }): Promise<Opened> {
  const opened = await openShell(served, null, viewport);
  await gotoShell(opened.page, served.url);
  const created = await opened.page.evaluate((graph) => window.desktop!.createGraph(graph), journal);
  const withFall = validateJournal(upsertEvent(created, FALL));
  await opened.page.evaluate((next) => window.desktop!.save(next, next.revision, false), withFall);
  await opened.page.reload();
  await opened.page.waitForSelector(".overview");
  return opened;
}

async function tokens(page: Page): Promise<Record<string, string>> {
  return page.evaluate(
    (names) => {
      const style = document.documentElement.style;
      return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(`--${name}`)]));
    },
    TOKEN_NAMES as readonly string[],
  );
}

async function stored(page: Page): Promise<Journal> {
  return page.evaluate(async () => (await window.desktop!.load()).journal!);
}

async function openSettings(page: Page, tab = "appearance"): Promise<void> {
  await page.click("#settings");
  await page.waitForSelector("dialog.appearance-modal[open]");
  if (tab !== "appearance") await page.click(`[role="tab"][data-tab="${tab}"]`);
}

const dialogOpen = async (page: Page) => (await page.locator("dialog.appearance-modal[open]").count()) === 1;

// The light "Светлая" preset with classic chart colours, by the token tables.
const LIGHT_BLUE = { bg: "#edf0f5", surface: "#ffffff", accent: "#3269c4", up: "#087f66", down: "#bc3d58" };

const CAPTION = ".settings-look-caption";

/** Every text the look caption shows from now on, in order. */
async function recordCaptions(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate((selector) => {
    const caption = document.querySelector(selector)!;
    const seen: string[] = [];
    (window as unknown as { captions: string[] }).captions = seen;
    new MutationObserver(() => seen.push(caption.textContent ?? "")).observe(caption, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  }, CAPTION);
  return () => page.evaluate(() => (window as unknown as { captions: string[] }).captions);
}

async function captionReads(page: Page, text: string): Promise<void> {
  await page.waitForFunction(
    ([selector, wanted]) => document.querySelector(selector)?.textContent === wanted,
    [CAPTION, text] as const,
  );
}

describe("settings dialog: the look is saved at once", () => {
  const closers: [string, (page: Page) => Promise<void>][] = [
    ["Отмена", (page) => page.click("[data-settings-cancel]")],
    ["Escape", (page) => page.keyboard.press("Escape")],
    ["the close button", (page) => page.click("dialog.appearance-modal .modal-close")],
  ];
  for (const [closer, close] of closers) {
    test(`a preset is stored with its captions; ${closer} keeps it and drops a changed name`, async () => {
      const { page, context, errors } = await shellWithGraph(fallingJournal());
      try {
        await openSettings(page);
        assert.equal(await page.textContent(CAPTION), "Оформление сохраняется автоматически.");
        const captions = await recordCaptions(page);
        await page.click('[data-preset="day"]');
        await captionReads(page, "Оформление сохранено автоматически");
        assert.deepEqual(await captions(), ["Сохраняю оформление…", "Оформление сохранено автоматически"]);
        const saved = await stored(page);
        assert.equal(saved.settings.theme, "light");
        assert.equal(saved.settings.appearance?.palette, "blue");
        await page.click('[role="tab"][data-tab="general"]');
        await page.fill('input[name="name"]', "Другое имя");
        await close(page);
        await page.waitForFunction(() => !document.querySelector("dialog.appearance-modal"));
        const shown = await tokens(page);
        for (const [name, value] of Object.entries(LIGHT_BLUE)) assert.equal(shown[name], value, name);
        assert.equal(await page.getAttribute("html", "data-theme"), "light");
        assert.deepEqual(await stored(page), saved);
        assert.equal(await page.textContent(".instrument-name h1"), "Настройки");
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }

  test("colours are stored as they are picked and stay after a reload; the contrast line follows them", async () => {
    const { page, context, errors } = await shellWithGraph(fallingJournal());
    try {
      await openSettings(page);
      assert.equal(await page.isVisible('[data-color-row="up"]'), false);
      await page.click('[data-preset="day"]');
      await page.check('input[name="chartColors"][value="custom"]');
      assert.equal(await page.isVisible('[data-color-row="up"]'), true);
      assert.equal(await page.isVisible('[data-color-row="accent"]'), false);
      // A near-white rise on the white light surface blends in.
      await page.locator('[data-color="up"]').fill("#fefefe");
      assert.equal((await tokens(page)).up, "#fefefe");
      assert.match((await page.textContent(".settings-contrast")) ?? "", /сливаются с фоном/);
      await page.locator('[data-color="up"]').fill("#0a7a30");
      assert.equal(await page.textContent(".settings-contrast"), "");
      await captionReads(page, "Оформление сохранено автоматически");
      const journal = await stored(page);
      assert.equal(journal.settings.theme, "light");
      assert.deepEqual(
        {
          palette: journal.settings.appearance?.palette,
          chartColors: journal.settings.appearance?.chartColors,
          up: journal.settings.appearance?.colors?.up,
        },
        { palette: "blue", chartColors: "custom", up: "#0a7a30" },
      );
      await page.reload();
      await page.waitForSelector(".overview");
      const after = await tokens(page);
      for (const [name, value] of Object.entries({ ...LIGHT_BLUE, up: "#0a7a30" }))
        assert.equal(after[name], value, name);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test("a failed save puts the page back to the stored look and says why, in the caption and a toast", async () => {
    const { page, context } = await shellWithGraph(fallingJournal());
    try {
      const before = await tokens(page);
      const saved = await stored(page);
      await openSettings(page);
      await page.evaluate(async () => {
        // The installed bridge is frozen: the shell gets a copy whose saves fail.
        const app = (await import("/app.js" as string)) as { state: { bridge: object } };
        app.state.bridge = { ...app.state.bridge, save: () => Promise.reject(new Error("Диск переполнен")) };
      });
      await page.click('[data-preset="forest"]');
      const message = "Не удалось сохранить: Диск переполнен";
      await captionReads(page, message);
      assert.equal(await page.textContent("#toast"), message);
      assert.deepEqual(await tokens(page), before);
      assert.equal(await page.getAttribute('[data-preset="forest"]', "aria-pressed"), "false");
      assert.deepEqual(await stored(page), saved);
      assert.ok(await dialogOpen(page));
    } finally {
      await context.close();
    }
  });

  test("in the demo a preset reads «Тема применена в демо» and the personal graph keeps its look", async () => {
    const { page, context, errors } = await shellWithGraph(fallingJournal());
    try {
      const personal = await stored(page);
      await openSettings(page, "data");
      await page.click('[data-data-action="demo"]');
      await page.waitForSelector("#exit-demo");
      await openSettings(page);
      await page.click('[data-preset="day"]');
      await captionReads(page, "Тема применена в демо");
      assert.equal(await page.getAttribute("html", "data-theme"), "light");
      assert.deepEqual(await stored(page), personal);
      await page.keyboard.press("Escape");
      await page.click("#exit-demo");
      await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
      assert.deepEqual(await stored(page), personal);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
});

describe("settings dialog: refused saves", () => {
  const cases: [string, (page: Page) => Promise<void>, RegExp][] = [
    [
      "an empty initial value",
      (page) => page.fill('input[name="initial"]', ""),
      /^Укажи начальное значение$/,
    ],
    [
      "an initial value that lets the fall go under the floor",
      (page) => page.fill('input[name="initial"]', "50"),
      /^Значение не может опуститься ниже 0,01\. Запись «Большой спад» \(2026-03-02\) даёт [−-]40\./,
    ],
    ["a blank name", (page) => page.fill('input[name="name"]', "   "), /^Нужно название графика$/],
  ];
  test("each refusal shows its message, keeps the dialog and its preview open and stores nothing", async () => {
    const { page, context, errors } = await shellWithGraph(fallingJournal());
    try {
      await openSettings(page);
      await page.click('[data-preset="forest"]');
      await captionReads(page, "Оформление сохранено автоматически");
      const saved = await stored(page);
      const previewed = await tokens(page);
      for (const [name, act, message] of cases) {
        await page.click('[role="tab"][data-tab="general"]');
        await page.fill('input[name="name"]', "Настройки");
        await page.fill('input[name="initial"]', "100");
        await act(page);
        await page.click("#settings-save");
        await page.waitForFunction(() => document.querySelector(".form-error")?.textContent !== "");
        assert.match((await page.textContent("#settings-form .form-error")) ?? "", message, name);
        assert.ok(await dialogOpen(page), name);
        assert.equal(await page.isEnabled("#settings-save"), true, name);
        assert.deepEqual(await tokens(page), previewed, name);
        assert.deepEqual(await stored(page), saved, name);
      }
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test("a valid initial value and the other fields of the tab are stored", async () => {
    const { page, context } = await shellWithGraph(fallingJournal());
    try {
      await openSettings(page, "general");
      await page.fill('input[name="name"]', "  Новое имя  ");
      await page.fill('input[name="initial"]', "250.5");
      await page.selectOption('select[name="chartDensity"]', "180");
      await page.selectOption('select[name="rhythmStrength"]', "8");
      await page.selectOption('select[name="baselineLevel"]', "25");
      await page.selectOption('select[name="eventOrder"]', "time");
      await page.uncheck('input[name="liveChart"]');
      await page.check('input[name="reducedMotion"]');
      await page.click('[role="tab"][data-tab="experimental"]');
      await page.check('input[name="experimentalRandom"]');
      await page.click("#settings-save");
      await page.waitForFunction(() => !document.querySelector("dialog.appearance-modal"));
      const { settings } = await stored(page);
      assert.deepEqual(
        [
          settings.name,
          settings.initial,
          settings.chartDensity,
          settings.rhythmStrength,
          settings.baselineLevel,
          settings.eventOrder,
          settings.liveChart,
          settings.followEvent,
          settings.reducedMotion,
          settings.experimentalRandom,
        ],
        ["Новое имя", 250.5, 180, 8, 25, "time", false, true, true, true],
      );
      assert.equal(await page.isVisible("#random-event"), true);
    } finally {
      await context.close();
    }
  });
});

test("choosing English saves the settings, reloads the page and shows English", async () => {
  const { page, context, errors } = await shellWithGraph(fallingJournal());
  try {
    await openSettings(page);
    await page.selectOption('select[name="language"]', "en");
    await page.click('[data-preset="graphite"]');
    await Promise.all([page.waitForEvent("load"), page.click("#settings-save")]);
    await page.waitForSelector(".overview");
    assert.equal(await page.getAttribute("html", "lang"), "en");
    assert.equal(await page.textContent("#home-button"), "Home");
    assert.equal((await stored(page)).settings.appearance?.palette, "graphite");
    await openSettings(page);
    // Every tab in English: no Cyrillic left but the graph's own name, its coin's letters and the
    // name "Русский".
    for (const tab of ["appearance", "general", "data", "application", "experimental"]) {
      await page.click(`[role="tab"][data-tab="${tab}"]`);
      const shown = await page.evaluate(() => {
        const dialog = document.querySelector<HTMLElement>("dialog.appearance-modal")!;
        const labels = [...dialog.querySelectorAll("[aria-label], [title]")].map(
          (element) => `${element.getAttribute("aria-label") ?? ""} ${element.getAttribute("title") ?? ""}`,
        );
        return `${dialog.innerText} ${labels.join(" ")}`;
      });
      const russian = shown.replace(/Настройки|Русский|^НА$/gm, "").match(/[А-Яа-яЁё][^\n]*/g);
      assert.equal(russian, null, `${tab}: ${russian?.join(" | ")}`);
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

describe("settings dialog keeps its place across tabs", () => {
  const viewports = [
    { width: 1440, height: 900 },
    { width: 1000, height: 720 },
    { width: 390, height: 844 },
  ];
  for (const viewport of viewports) {
    test(`${viewport.width}×${viewport.height}: the dialog and its tab row stay where they are on every tab`, async () => {
      const { page, context } = await shellWithGraph(fallingJournal(), viewport);
      try {
        await openSettings(page);
        const place = () =>
          page.evaluate(() => {
            const box = (selector: string) => {
              const { x, y, width, height } = document.querySelector(selector)!.getBoundingClientRect();
              return [x, y, width, height].map(Math.round);
            };
            return { dialog: box("dialog.appearance-modal"), tabs: box(".settings-tabs") };
          });
        const first = await place();
        for (const tab of ["general", "data", "application", "experimental", "appearance"]) {
          await page.click(`[role="tab"][data-tab="${tab}"]`);
          assert.deepEqual(await place(), first, tab);
        }
      } finally {
        await context.close();
      }
    });
  }
});

test("the tabs follow the arrow, Home and End keys and show only their own panel", async () => {
  const { page, context } = await shellWithGraph(fallingJournal());
  try {
    await openSettings(page);
    await page.focus('[role="tab"][data-tab="appearance"]');
    const keys: [string, string][] = [
      ["ArrowRight", "general"],
      ["End", "experimental"],
      ["ArrowRight", "appearance"],
      ["ArrowLeft", "experimental"],
      ["Home", "appearance"],
      ["ArrowLeft", "experimental"],
    ];
    for (const [key, tab] of keys) {
      await page.keyboard.press(key);
      const shown = await page.evaluate(() => ({
        focused: (document.activeElement as HTMLElement).dataset.tab,
        selected: document.querySelector('[role="tab"][aria-selected="true"]')?.getAttribute("data-tab"),
        panels: [...document.querySelectorAll<HTMLElement>("[data-panel]")]
          .filter((panel) => !panel.hidden)
          .map((panel) => panel.dataset.panel),
      }));
      assert.deepEqual(shown, { focused: tab, selected: tab, panels: [tab] }, key);
    }
  } finally {
    await context.close();
  }
});

test("application tab on the browser bridge says the system manages start-up and hides the host's rows", async () => {
  const { page, context } = await shellWithGraph(fallingJournal());
  try {
    await openSettings(page, "application");
    await page.waitForFunction(() =>
      document.querySelector(".settings-status")?.textContent?.startsWith("На телефоне"),
    );
    assert.equal(await page.isVisible('input[name="autoStart"]'), false);
    assert.equal(await page.isVisible("#application-save"), false);
    assert.equal(await page.isVisible("#settings-form"), false);
  } finally {
    await context.close();
  }
});

describe("coin dialog", () => {
  test("the overview's coin opens the editor; choices preview live and are stored; Позже stores nothing", async () => {
    const { page, context, errors } = await shellWithGraph(fallingJournal());
    try {
      await page.click(".instrument-coin");
      await page.waitForSelector("dialog.coin-modal[open]");
      await page.click('[data-coin-color="mint"]');
      await page.click('[data-coin-symbol="prism"]');
      await page.click('[data-coin-rim="solid"]');
      // Mint is #37d6aa; a solid rim fills the disc with it.
      assert.match((await page.innerHTML(".coin-preview")) ?? "", /<circle[^>]*fill="#37d6aa"/);
      await page.click("[data-coin-later]");
      assert.equal((await stored(page)).settings.coin, undefined);

      await page.focus(".instrument-coin");
      await page.keyboard.press("Enter");
      await page.waitForSelector("dialog.coin-modal[open]");
      await page.click('[data-coin-color="violet"]');
      await page.fill(".coin-label", "ЖИЗНЬ1");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => !document.querySelector("dialog.coin-modal"));
      assert.deepEqual((await stored(page)).settings.coin, {
        color: "violet",
        symbol: "initials",
        rim: "classic",
        label: "ЖИЗНЬ",
      });
      assert.match((await page.innerHTML(".instrument-coin")) ?? "", /ЖИЗНЬ/);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
});

describe("screens", () => {
  const looks = ["dark", "light"] as const;
  const widths = [
    ["", { width: 1000, height: 720 }],
    ["-narrow", { width: 390, height: 844 }],
  ] as const;
  for (const look of looks) {
    for (const [suffix, viewport] of widths) {
      test(`every tab, ${look}${suffix}: screenshots and no serious accessibility violation`, async () => {
        const { page, context } = await shellWithGraph(fallingJournal(look), viewport);
        try {
          await openSettings(page);
          for (const tab of ["appearance", "general", "data", "application", "experimental"]) {
            await page.click(`[role="tab"][data-tab="${tab}"]`);
            await page.screenshot({ path: join(ARTIFACTS, `settings-${tab}-${look}${suffix}.png`) });
            assert.deepEqual(await seriousViolations(page), [], tab);
          }
          await page.keyboard.press("Escape");
          await page.click(".instrument-coin");
          await page.waitForSelector("dialog.coin-modal[open]");
          await page.screenshot({ path: join(ARTIFACTS, `coin-dialog-${look}${suffix}.png`) });
          assert.deepEqual(await seriousViolations(page), [], "coin");
        } finally {
          await context.close();
        }
      });
    }
  }
});

test("the backups buttons of the data tab and of the home screen say what they open", async () => {
  const { page, context, errors } = await shellWithGraph(fallingJournal());
  await openSettings(page, "data");
  const named = (selector: string) =>
    page
      .locator(selector)
      .evaluate((button) => [button.getAttribute("aria-label"), button.getAttribute("title")]);
  const expected = ["Открыть резервные копии", "Открыть резервные копии"];
  assert.deepEqual(await named('[data-data-action="backups"]'), expected);
  await page.keyboard.press("Escape");
  await page.click("#home-button");
  assert.deepEqual(await named("#home-backups"), expected);
  assert.deepEqual(errors, []);
  await context.close();
});
