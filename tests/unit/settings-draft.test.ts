import { test } from "node:test";
import assert from "node:assert/strict";
import {
  createJournal,
  upsertEvent,
  validateJournal,
  type Journal,
  type JournalSettings,
} from "../../src/domain.js";
import { commit } from "../../src/app/commit.js";
import { createState } from "../../src/app/state.js";
import {
  chooseBase,
  chooseChartColors,
  chooseColor,
  chooseCustomTheme,
  choosePreset,
  colorRowsShown,
  contrastLine,
  createLookDraft,
  customFromCurrent,
  pressedPreset,
  settingsUpdate,
  tokensOf,
  type SettingsFields,
} from "../../src/app/settings-draft.js";
import { applicationView, preferenceChanges } from "../../src/app/settings-application.js";
import { THEME_PRESETS } from "../../src/themes.js";
import type { DesktopApi, Preferences } from "../../src/desktop-api.js";

function settings(extra: Partial<JournalSettings> = {}): JournalSettings {
  return { ...validateJournal(createJournal("Вид", 100)).settings, ...extra };
}

const preset = (id: string) => THEME_PRESETS.find((candidate) => candidate.id === id)!;

test("the custom base starts from the stored base, else blue for a custom theme, else the palette, else by mode", () => {
  const colors = { accent: "#111111", up: "#222222", down: "#333333", value: "#444444" };
  const cases: [string, Partial<JournalSettings>, string][] = [
    ["no appearance, dark", { theme: "dark" }, "amber"],
    ["no appearance, light", { theme: "light" }, "blue"],
    ["green palette", { appearance: { palette: "green" } }, "green"],
    ["custom without a base", { appearance: { palette: "custom", colors } }, "blue"],
    [
      "custom on graphite",
      { appearance: { palette: "custom", colors, basePalette: "graphite" } },
      "graphite",
    ],
  ];
  for (const [name, extra, base] of cases)
    assert.equal(createLookDraft(settings(extra), true).base, base, name);
});

test("the four custom colours start from the colours on screen", () => {
  // Dark, no appearance: amber accent #f7a924, classic rise #16c784 (also the value), fall #f6465d.
  assert.deepEqual(createLookDraft(settings({ theme: "dark" }), true).colors, {
    accent: "#f7a924",
    up: "#16c784",
    down: "#f6465d",
    value: "#16c784",
  });
});

test("a preset sets theme and palette, keeps the chart colours and re-derives the custom colours", () => {
  const draft = createLookDraft(settings({ theme: "dark" }), true);
  chooseChartColors(draft, "theme", true);
  choosePreset(draft, preset("day"), true);
  assert.equal(draft.settings.theme, "light");
  assert.deepEqual(draft.settings.appearance, { palette: "blue", chartColors: "theme" });
  assert.equal(draft.base, "blue");
  // Light blue in the theme's colour: accent, rise and value #3269c4, fall #bc3d58.
  assert.deepEqual(draft.colors, { accent: "#3269c4", up: "#3269c4", down: "#bc3d58", value: "#3269c4" });
  assert.equal(pressedPreset(draft.settings), "day");
});

test("own chart colours travel with a preset; a colour pick makes them custom and the accent makes the theme custom", () => {
  const draft = createLookDraft(settings({ theme: "dark" }), true);
  chooseColor(draft, "down", "#AA0000");
  assert.deepEqual(draft.settings.appearance, {
    palette: "amber",
    basePalette: "amber",
    chartColors: "custom",
    colors: { accent: "#f7a924", up: "#16c784", down: "#aa0000", value: "#16c784" },
  });
  assert.deepEqual(colorRowsShown(draft.settings), { colors: true, accent: false });
  choosePreset(draft, preset("forest"), true);
  assert.equal(tokensOf(draft.settings, true).down, "#aa0000");
  assert.equal(pressedPreset(draft.settings), "forest");
  chooseColor(draft, "accent", "#123456");
  assert.equal(draft.settings.appearance?.palette, "custom");
  assert.equal(draft.settings.appearance?.basePalette, "green");
  assert.equal(pressedPreset(draft.settings), "custom");
  assert.deepEqual(colorRowsShown(draft.settings), { colors: true, accent: true });
});

test("own theme from the current look copies the colours on screen; the base only changes the theme", () => {
  const draft = createLookDraft(settings({ theme: "dark", appearance: { palette: "graphite" } }), true);
  customFromCurrent(draft, true);
  // Graphite dark with classic chart colours.
  assert.deepEqual(draft.settings.appearance, {
    palette: "custom",
    basePalette: "graphite",
    chartColors: "custom",
    colors: { accent: "#c5cbd5", up: "#16c784", down: "#f6465d", value: "#16c784" },
  });
  chooseBase(draft, "light");
  assert.equal(draft.settings.theme, "light");
  assert.equal(draft.settings.appearance?.palette, "custom");
  chooseCustomTheme(draft);
  assert.equal(pressedPreset(draft.settings), "custom");
});

test("the contrast line speaks only when a colour nearly matches the surface", () => {
  const draft = createLookDraft(settings({ theme: "dark" }), true);
  assert.equal(contrastLine(tokensOf(draft.settings, true)), "");
  // #202020 on the dark surface #15161a: about 1.1.
  chooseColor(draft, "accent", "#202020");
  assert.match(contrastLine(tokensOf(draft.settings, true)), /сливаются с фоном/);
});

const FIELDS: SettingsFields = {
  name: "  Новое  ",
  initial: "250.5",
  coin: { color: "mint", symbol: "prism", rim: "solid", label: "" },
  followEvent: false,
  liveChart: true,
  eventOrder: "time",
  chartDensity: "90",
  baselineLevel: "75",
  rhythmStrength: "1",
  eventAnimation: false,
  reducedMotion: true,
  experimentalRandom: true,
};

test("an empty initial value is refused before anything is built", () => {
  const draft = createLookDraft(settings(), true);
  assert.throws(() => settingsUpdate(draft.settings, { ...FIELDS, initial: "  " }), {
    message: "Укажи начальное значение",
  });
});

/** A store-like bridge: it checks the revision and bumps it. */
function bridgeOver(first: Journal): DesktopApi {
  let current = first;
  return {
    async save(journal: Journal, expected: number) {
      if (expected !== current.revision) throw new Error("revision mismatch");
      current = { ...structuredClone(journal), revision: current.revision + 1 };
      return structuredClone(current);
    },
  } as unknown as DesktopApi;
}

test("saving lays the look and the fields over the latest journal: a change that landed meanwhile stays", async () => {
  const first = validateJournal(createJournal("Вид", 100, "dark"));
  const state = createState();
  state.journal = first;
  state.bridge = bridgeOver(first);
  const draft = createLookDraft(first.settings, true);
  choosePreset(draft, preset("day"), true);
  // An event recorded while the dialog is open.
  await commit(
    (journal) => upsertEvent(journal, { date: "2026-01-05", time: "09:00", text: "пока открыт", delta: 5 }),
    {},
    state,
  );
  await commit(settingsUpdate(draft.settings, FIELDS), {}, state);
  const saved = state.journal!;
  assert.equal(saved.events.length, 1);
  assert.equal(saved.settings.theme, "light");
  assert.deepEqual(saved.settings.appearance, { palette: "blue", chartColors: "classic" });
  const { name, initial, coin, followEvent, liveChart, eventOrder, chartDensity, baselineLevel } =
    saved.settings;
  assert.deepEqual(
    { name, initial, coin, followEvent, liveChart, eventOrder, chartDensity, baselineLevel },
    {
      name: "Новое",
      initial: 250.5,
      coin: FIELDS.coin,
      followEvent: false,
      liveChart: true,
      eventOrder: "time",
      chartDensity: 90,
      baselineLevel: 75,
    },
  );
  assert.deepEqual(
    [saved.settings.rhythmStrength, saved.settings.eventAnimation, saved.settings.reducedMotion],
    [1, false, true],
  );
  assert.equal(saved.settings.experimentalRandom, true);
});

function preferences(extra: Partial<Preferences>): Preferences {
  return { initialized: true, autoStart: false, tray: false, autoUpdates: true, platform: "linux", ...extra };
}

test("the application tab's texts follow the platform, the installation and the shortcut", () => {
  const cases: [string, Partial<Preferences>, Partial<ReturnType<typeof applicationView>>][] = [
    [
      "linux, no shortcut",
      {},
      {
        autoStartLabel: "Запускать при входе в систему",
        shortcut: {
          label: "Создать ярлык на рабочем столе",
          status: "Если ярлык уже есть, второй не создаётся.",
          disabled: false,
        },
        status: "Настройки запуска сохранены на этом устройстве.",
        autoUpdatesShown: true,
      },
    ],
    [
      "windows, a shortcut of another copy",
      { platform: "win32", desktopShortcutExists: true },
      {
        autoStartLabel: "Запускать вместе с Windows",
        shortcut: {
          label: "Обновить существующий ярлык",
          status: "Ярлык обновится на месте и откроет эту установку.",
          disabled: false,
        },
      },
    ],
    [
      "this copy's shortcut, portable",
      { platform: "win32", desktopShortcutExists: true, desktopShortcutMatches: true, portable: true },
      {
        shortcut: { label: "Ярлык на рабочем столе уже создан", status: "", disabled: true },
        autoUpdatesShown: false,
      },
    ],
    ["another system", { platform: "darwin" }, { shortcut: null, mobile: false }],
    [
      "the phone",
      { platform: "mobile" },
      {
        mobile: true,
        shortcut: null,
        status: "На телефоне запуск и обновления управляются системой и магазином приложений.",
      },
    ],
  ];
  for (const [name, extra, expected] of cases) {
    const view = applicationView(preferences(extra));
    for (const [key, value] of Object.entries(expected)) {
      assert.deepEqual(view[key as keyof typeof view], value, `${name}: ${key}`);
    }
  }
  assert.match(
    applicationView(preferences({ platform: "win32", portable: true })).status,
    /^Версия без установки/,
  );
  // A Linux copy that does not update itself was installed into the system.
  assert.equal(
    applicationView(preferences({ portable: true })).status,
    "Эту копию установил менеджер пакетов: обновляй её тем же способом.",
  );
});

test("the tray goes with autostart only; saving never asks for a shortcut", () => {
  assert.deepEqual(preferenceChanges({ autoStart: false, tray: true, autoUpdates: true }), {
    autoStart: false,
    tray: false,
    autoUpdates: true,
    shortcut: false,
  });
  assert.deepEqual(preferenceChanges({ autoStart: true, tray: true, autoUpdates: false }), {
    autoStart: true,
    tray: true,
    autoUpdates: false,
    shortcut: false,
  });
});
