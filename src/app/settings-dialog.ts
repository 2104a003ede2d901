// The settings dialog: five tabs over a draft of the graph's settings. The whole page shows the
// draft's look while the dialog is open, and every change of the look is stored at once; the
// other tabs' fields are stored by "Сохранить настройки" and dropped by any other way out.
import { bindCoinEditor, coinEditor } from "../coin.js";
import { language, localizeUI, saveLanguage, type Language } from "../i18n.js";
import { COLOR_KEYS, THEME_PRESETS, type ColorKey } from "../themes.js";
import { applicationTab, bindApplicationTab } from "./settings-application.js";
import {
  chooseBase,
  chooseChartColors,
  chooseColor,
  chooseCustomTheme,
  choosePreset,
  chartColorsOf,
  colorRowsShown,
  contrastLine,
  createLookDraft,
  customFromCurrent,
  lookUpdate,
  pressedPreset,
  resetLookDraft,
  settingsUpdate,
  tokensOf,
  type ChartColors,
  type LookDraft,
  type SettingsFields,
  type SettingsTab,
  type ThemeChoice,
  SETTINGS_TABS,
} from "./settings-draft.js";
import { commit, flushSaves } from "./commit.js";
import { esc, pct, signed } from "./format.js";
import { icon } from "./icons.js";
import { closeModal, modal, openDialog } from "./modal.js";
import { render } from "./render.js";
import { shell, type ShellPart } from "./screens.js";
import { state } from "./state.js";
import { systemPrefersDark, theme } from "./theme.js";
import { toast } from "./toast.js";
import { userMessage } from "../user-message.js";

const TAB_LABELS: Record<SettingsTab, string> = {
  appearance: "Оформление",
  general: "График и монетка",
  data: "Мои данные",
  application: "Приложение",
  experimental: "Эксперименты",
};
// The tabs saved by "Сохранить настройки"; the form and its save bar show only on them.
const FORM_TABS: readonly SettingsTab[] = ["appearance", "general", "experimental"];

const COLOR_ROWS: readonly [ColorKey, string, string][] = [
  ["accent", "Кнопки и акценты", "Цвет кнопок"],
  ["up", "Рост", "Цвет роста"],
  ["down", "Падение", "Цвет падения"],
  ["value", "Значение графика", "Цвет значения"],
];

const LOOK_CAPTION = "Оформление сохраняется автоматически.";

function radio(name: string, value: string, label: string, checked: boolean): string {
  return `<label class="settings-choice"><input type="radio" name="${name}" value="${value}"${checked ? " checked" : ""}> ${label}</label>`;
}

function checkbox(name: string, label: string, note: string, checked: boolean): string {
  return `<label class="settings-check"><input type="checkbox" name="${name}"${checked ? " checked" : ""}> <span>${label}</span></label>${note ? `<p class="settings-note">${note}</p>` : ""}`;
}

function select(name: string, label: string, options: [string, string][], current: string): string {
  const items = options
    .map(
      ([value, text]) => `<option value="${value}"${value === current ? " selected" : ""}>${text}</option>`,
    )
    .join("");
  return `<label class="settings-field">${label}<select name="${name}">${items}</select></label>`;
}

// ---------------------------------------------------------------------------------------------
// Markup of the tabs

function presetButtons(): string {
  const presets = THEME_PRESETS.map(
    (preset) =>
      `<button type="button" class="theme-preset" data-preset="${preset.id}" aria-pressed="false" style="--preset-swatch:${preset.swatch};--preset-bg:${preset.background}"><span class="theme-preset-swatch" aria-hidden="true"></span>${localizeUI(preset.name)}</button>`,
  ).join("");
  return `${presets}<button type="button" class="theme-preset" data-preset="custom" aria-pressed="false"><span class="theme-preset-swatch custom-swatch" aria-hidden="true"></span>${localizeUI("Своя тема")}</button>`;
}

/** A sample change in the interface's number format: "+25 (+2,5%)" in Russian. */
function sampleChange(points: number, percent: number): string {
  return `${signed(points)} (${pct(percent)})`;
}

function samplePreview(): string {
  // Eight candles: open and close in a 0..100 band, the third and the sixth falling.
  const candles: [number, number][] = [
    [30, 42],
    [42, 55],
    [55, 40],
    [40, 58],
    [58, 70],
    [70, 62],
    [62, 78],
    [78, 88],
  ];
  const bodies = candles
    .map(([open, close], i) => {
      const top = 100 - Math.max(open, close);
      const height = Math.abs(close - open);
      const kind = close >= open ? "up" : "down";
      const x = 10 + i * 22;
      return `<line x1="${x + 6}" x2="${x + 6}" y1="${top - 6}" y2="${top + height + 6}" class="sample-wick sample-${kind}"/><rect x="${x}" y="${top}" width="12" height="${height}" rx="1" class="sample-body sample-${kind}"/>`;
    })
    .join("");
  return localizeUI`<div class="settings-preview" aria-label="Предпросмотр оформления" role="group">
<div class="settings-preview-head"><span class="settings-preview-label">ТВОЙ ГРАФИК</span><span class="settings-preview-label muted">ПРЕДПРОСМОТР</span></div>
<svg class="settings-preview-chart" viewBox="0 0 186 110" aria-hidden="true" focusable="false"><line x1="0" x2="186" y1="35" y2="35" class="sample-grid"/><line x1="0" x2="186" y1="75" y2="75" class="sample-grid"/>${bodies}</svg>
<div class="settings-preview-foot"><span class="positive">${sampleChange(25, 2.5)}</span><span class="negative">${sampleChange(-5, -0.5)}</span><button type="button" class="primary-button" data-sample-button>＋ Событие</button></div>
</div>`;
}

function colorRows(draft: LookDraft): string {
  return COLOR_ROWS.map(
    ([key, title, label]) =>
      `<div class="settings-color-row" data-color-row="${key}"><span>${localizeUI(title)}</span><input type="color" data-color="${key}" value="${draft.colors[key]}" aria-label="${localizeUI(label)}"><output data-color-value="${key}">${draft.colors[key]}</output></div>`,
  ).join("");
}

function appearancePanel(draft: LookDraft): string {
  const settings = draft.settings;
  const chartColors = chartColorsOf(settings);
  // Each language is named in itself, so "Русский" is never translated.
  const russian = "Русский";
  return `${select(
    "language",
    localizeUI("Язык"),
    [
      ["ru", russian],
      ["en", "English"],
    ],
    language,
  )}
<fieldset class="settings-group"><legend>${localizeUI("Тема")}</legend><div class="theme-presets">${presetButtons()}</div></fieldset>
<fieldset class="settings-group"><legend>${localizeUI("Цвета графика и цифр")}</legend>
${radio("chartColors", "classic", localizeUI("Классические · зелёный рост, красный спад"), chartColors === "classic")}
${radio("chartColors", "theme", localizeUI("В цвет выбранной темы"), chartColors === "theme")}
${radio("chartColors", "custom", localizeUI("Свои цвета графика"), chartColors === "custom")}
<button type="button" class="ghost-button" data-custom-from-current>${localizeUI("Своя тема на основе этой →")}</button>
<p class="settings-note">${localizeUI("По умолчанию свечи роста и значение зелёные. «В цвет темы» меняет их вместе с темой. Цвет личной монетки выбирается отдельно.")}</p></fieldset>
<fieldset class="settings-group settings-inline"><legend>${localizeUI("Основа")}</legend>
${radio("theme", "dark", localizeUI("Тёмная"), settings.theme === "dark")}
${radio("theme", "light", localizeUI("Светлая"), settings.theme === "light")}
${radio("theme", "system", localizeUI("Как в системе"), settings.theme === "system")}</fieldset>
<div class="settings-colors">${colorRows(draft)}</div>
${samplePreview()}
<p class="settings-contrast" role="status" aria-live="polite"></p>
<p class="settings-note settings-look-caption" role="status" aria-live="polite">${localizeUI(LOOK_CAPTION)}</p>`;
}

function generalPanel(settings: LookDraft["settings"]): string {
  return localizeUI`<label class="settings-field">Название графика<input type="text" name="name" maxlength="80" required autocomplete="off" value="${esc(settings.name)}"></label>
${coinEditor()}
<label class="settings-field">Начальное значение<input type="number" name="initial" required min="-1000000000" max="1000000000" step="0.01" value="${settings.initial}"></label>
${checkbox("followEvent", localizeUI("После записи перейти к её дню"), localizeUI("Выключи, чтобы сохранять выбранный день и положение графика."), settings.followEvent !== false)}
${checkbox("liveChart", localizeUI("Двигать график вместе со временем"), localizeUI("Только у правого края истории. Просмотр прошлых дней остаётся на месте."), settings.liveChart !== false)}
${select(
  "eventOrder",
  localizeUI("Порядок событий в списке"),
  [
    ["newest", localizeUI("Новые записи сверху")],
    ["time", localizeUI("По времени события")],
  ],
  settings.eventOrder ?? "newest",
)}
<p class="settings-note">«Новые записи сверху» — последняя добавленная запись будет первой, даже если она за утро. «По времени» — от утра к вечеру; стрелки меняют порядок и время. Расчёт графика всегда идёт по времени события.</p>
${select(
  "chartDensity",
  localizeUI("Дневной график при сбросе масштаба (Авто)"),
  [
    ["45", localizeUI("45 дней · подробнее")],
    ["90", localizeUI("90 дней")],
    ["180", localizeUI("180 дней · обзор")],
  ],
  String(settings.chartDensity ?? 45),
)}
<p class="settings-note">Кнопка «Авто» показывает последние 45, 90 или 180 дней и подбирает высоту по видимым значениям.</p>
${select(
  "rhythmStrength",
  localizeUI("Колебания между событиями"),
  [
    ["1", localizeUI("Спокойные")],
    ["4", localizeUI("Выразительные")],
    ["8", localizeUI("Живые")],
  ],
  String(settings.rhythmStrength ?? 4),
)}
<p class="settings-note">Меняется только визуальный ритм, вес записей остаётся твоим.</p>
${select(
  "baselineLevel",
  localizeUI("Граница цветов на базовом графике"),
  [
    ["25", localizeUI("25% высоты графика")],
    ["50", localizeUI("50% · середина")],
    ["75", localizeUI("75% высоты графика")],
  ],
  String(settings.baselineLevel ?? 50),
)}
<p class="settings-note">Только для вида «Базовая линия»: выше этой границы линия окрашена в цвет роста, ниже — спада. 50% располагает границу посередине окна.</p>
<p class="settings-note">Минимальное значение — 0,01. Старые отрицательные записи можно исправить; они не изменяются автоматически.</p>
${checkbox("eventAnimation", localizeUI("Анимация после записи"), localizeUI("Короткое построение свечей до добавленного момента. Итог и время событий остаются точными."), settings.eventAnimation !== false)}
${checkbox("reducedMotion", localizeUI("Уменьшить анимацию"), "", settings.reducedMotion === true)}`;
}

function experimentalPanel(settings: LookDraft["settings"]): string {
  return `<h3>${localizeUI("Экспериментальные настройки")}</h3>
${checkbox("experimentalRandom", localizeUI("Показывать кнопку «Случайное»"), localizeUI("Кнопка добавляет на график тестовые события за несколько дней. Включай её, когда хочешь посмотреть пример случайного движения."), settings.experimentalRandom === true)}`;
}

function dataPanel(settings: LookDraft["settings"]): string {
  // The file operations are refused in the demo.
  const offered = state.demo ? " disabled" : "";
  return localizeUI`<h3>Твоя история принадлежит тебе</h3>
<p class="settings-note">Данные хранятся локально. Перед изменениями создаётся резервная копия; доступны 30 последних состояний.</p>
<div class="settings-actions"><button type="button" data-data-action="export"${offered}>${icon("download", 16)}Экспорт</button><button type="button" data-data-action="import"${offered}>${icon("upload", 16)}Импорт</button><button type="button" data-data-action="backups" aria-label="Открыть резервные копии" title="Открыть резервные копии"${offered}>${icon("folder", 16)}Резервные копии</button></div>
<p class="settings-note">JSON включает записи, заметки и оформление.</p>
<p class="settings-note">Формат подходит для переноса между устройствами; синхронизация выполняется вручную и только после выбора файла сопряжения.</p>
<p class="settings-note">Даты записей сохраняются при смене часового пояса.</p>
<p class="settings-note">Часовой пояс дневника: ${esc(settings.timeZone)}.</p>
<div class="settings-actions"><button type="button" class="ghost-button" data-data-action="demo">Посмотреть демонстрационный график</button></div>
${shell().actions.syncPanel()}`;
}

function tabButton(tab: SettingsTab, current: SettingsTab): string {
  const selected = tab === current;
  return `<button type="button" role="tab" id="settings-tab-${tab}" data-tab="${tab}" aria-controls="settings-panel-${tab}" aria-selected="${selected}" tabindex="${selected ? 0 : -1}">${localizeUI(TAB_LABELS[tab])}</button>`;
}

function panel(tab: SettingsTab, content: string): string {
  return `<section class="settings-panel" role="tabpanel" id="settings-panel-${tab}" data-panel="${tab}" aria-labelledby="settings-tab-${tab}">${content}</section>`;
}

function dialogMarkup(draft: LookDraft, first: SettingsTab): string {
  const settings = draft.settings;
  return `<div class="modal-eyebrow">${localizeUI("ТВОЁ ПРОСТРАНСТВО")}</div><h2>${localizeUI("Настройки")}</h2>
<div class="settings-tabs" role="tablist" aria-label="${localizeUI("Разделы настроек")}">${SETTINGS_TABS.map((tab) => tabButton(tab, first)).join("")}</div>
<form id="settings-form" novalidate>
${panel("appearance", appearancePanel(draft))}${panel("general", generalPanel(settings))}${panel("experimental", experimentalPanel(settings))}
<div class="settings-save-bar"><p class="form-error" role="alert"></p>
<div class="form-footer"><button type="button" class="ghost-button" data-settings-cancel>${localizeUI("Отмена")}</button><button type="submit" class="primary-button" id="settings-save">${localizeUI("Сохранить настройки")}</button></div></div>
</form>
${panel("data", dataPanel(settings))}${panel("application", applicationTab())}`;
}

// ---------------------------------------------------------------------------------------------
// Behaviour

function showTab(dialog: HTMLElement, tab: SettingsTab, focus = false): void {
  for (const button of dialog.querySelectorAll<HTMLElement>("[role='tab']")) {
    const selected = button.dataset.tab === tab;
    button.setAttribute("aria-selected", String(selected));
    button.tabIndex = selected ? 0 : -1;
    if (selected && focus) button.focus();
  }
  for (const section of dialog.querySelectorAll<HTMLElement>("[data-panel]")) {
    section.hidden = section.dataset.panel !== tab;
  }
  const form = dialog.querySelector<HTMLElement>("#settings-form");
  if (form) form.hidden = !FORM_TABS.includes(tab);
  dialog.dataset.tab = tab;
}

/** Arrows move to the neighbouring tab (round the ends), Home and End to the first and last. */
function tabAfterKey(key: string, index: number, count: number): number | null {
  if (key === "ArrowRight") return (index + 1) % count;
  if (key === "ArrowLeft") return (index - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return null;
}

function bindTabs(dialog: HTMLElement): void {
  const tabs = [...dialog.querySelectorAll<HTMLElement>("[role='tab']")];
  for (const [index, button] of tabs.entries()) {
    button.addEventListener("click", () => showTab(dialog, button.dataset.tab as SettingsTab));
    button.addEventListener("keydown", (event) => {
      const next = tabAfterKey(event.key, index, tabs.length);
      if (next === null) return;
      event.preventDefault();
      showTab(dialog, tabs[next]!.dataset.tab as SettingsTab, true);
    });
  }
}

/** Shows the draft's look on the page and in the dialog's own controls. */
function refreshLook(dialog: HTMLElement, draft: LookDraft): void {
  state.previewSettings = draft.settings;
  theme();
  const settings = draft.settings;
  const pressed = pressedPreset(settings);
  for (const button of dialog.querySelectorAll<HTMLElement>("[data-preset]")) {
    button.setAttribute("aria-pressed", String(button.dataset.preset === pressed));
  }
  const mode = chartColorsOf(settings);
  for (const input of dialog.querySelectorAll<HTMLInputElement>("input[name='chartColors']")) {
    input.checked = input.value === mode;
  }
  for (const input of dialog.querySelectorAll<HTMLInputElement>("input[name='theme']")) {
    input.checked = input.value === settings.theme;
  }
  const rows = colorRowsShown(settings);
  for (const row of dialog.querySelectorAll<HTMLElement>("[data-color-row]")) {
    row.hidden = !rows.colors || (row.dataset.colorRow === "accent" && !rows.accent);
  }
  for (const key of COLOR_KEYS) {
    const input = dialog.querySelector<HTMLInputElement>(`[data-color="${key}"]`);
    if (input) input.value = draft.colors[key];
    const value = dialog.querySelector<HTMLElement>(`[data-color-value="${key}"]`);
    if (value) value.textContent = draft.colors[key];
  }
  const contrast = dialog.querySelector<HTMLElement>(".settings-contrast");
  if (contrast) contrast.textContent = contrastLine(tokensOf(settings, systemPrefersDark()));
}

function setLookCaption(dialog: HTMLElement, text: string): void {
  const caption = dialog.querySelector<HTMLElement>(".settings-look-caption");
  if (caption) caption.textContent = localizeUI(text);
}

/**
 * Stores the draft's look at once. Only the latest save speaks; when it fails, the draft and the
 * page go back to what is stored.
 */
function lookSaver(dialog: HTMLElement, draft: LookDraft): () => void {
  let latest = 0;
  return () => {
    const turn = ++latest;
    setLookCaption(dialog, "Сохраняю оформление…");
    commit(lookUpdate(draft.settings)).then(
      () => {
        if (turn !== latest) return;
        setLookCaption(dialog, state.demo ? "Тема применена в демо" : "Оформление сохранено автоматически");
      },
      (failure: unknown) => {
        if (turn !== latest) return;
        if (state.journal && state.previewSettings === draft.settings) {
          resetLookDraft(draft, state.journal.settings, systemPrefersDark());
          refreshLook(dialog, draft);
        }
        const message = localizeUI`Не удалось сохранить: ${userMessage(failure)}`;
        setLookCaption(dialog, message);
        toast(message);
      },
    );
  };
}

function bindLook(dialog: HTMLElement, draft: LookDraft): void {
  const dark = () => systemPrefersDark();
  const save = lookSaver(dialog, draft);
  const act = (change: () => void) => {
    change();
    refreshLook(dialog, draft);
    save();
  };
  dialog.querySelector("[data-panel='appearance']")?.addEventListener("click", (event) => {
    const button = (event.target as Element).closest<HTMLElement>("button");
    if (!button) return;
    const id = button.dataset.preset;
    const preset = THEME_PRESETS.find((candidate) => candidate.id === id);
    if (preset) act(() => choosePreset(draft, preset, dark()));
    else if (id === "custom") act(() => chooseCustomTheme(draft));
    else if (button.hasAttribute("data-custom-from-current")) act(() => customFromCurrent(draft, dark()));
    else if (button.hasAttribute("data-sample-button")) toast("Это пример кнопки в выбранной теме");
  });
  dialog.querySelector("[data-panel='appearance']")?.addEventListener("change", (event) => {
    const input = event.target as HTMLInputElement;
    if (input.name === "chartColors") act(() => chooseChartColors(draft, input.value as ChartColors, dark()));
    else if (input.name === "theme") act(() => chooseBase(draft, input.value as ThemeChoice));
  });
  dialog.querySelector("[data-panel='appearance']")?.addEventListener("input", (event) => {
    const input = event.target as HTMLInputElement;
    const key = input.dataset.color as ColorKey | undefined;
    if (key) act(() => chooseColor(draft, key, input.value));
  });
}

function formFields(form: HTMLFormElement, readCoin: () => SettingsFields["coin"]): SettingsFields {
  const value = (name: string) => (form.elements.namedItem(name) as HTMLInputElement | null)?.value ?? "";
  const ticked = (name: string) =>
    (form.elements.namedItem(name) as HTMLInputElement | null)?.checked === true;
  return {
    name: value("name"),
    initial: value("initial"),
    coin: readCoin(),
    followEvent: ticked("followEvent"),
    liveChart: ticked("liveChart"),
    eventOrder: value("eventOrder"),
    chartDensity: value("chartDensity"),
    baselineLevel: value("baselineLevel"),
    rhythmStrength: value("rhythmStrength"),
    eventAnimation: ticked("eventAnimation"),
    reducedMotion: ticked("reducedMotion"),
    experimentalRandom: ticked("experimentalRandom"),
  };
}

/** Ends this dialog's preview: the page shows the stored look again. */
function endPreview(draft: LookDraft): boolean {
  if (state.previewSettings !== draft.settings) return false;
  state.previewSettings = null;
  theme();
  return true;
}

function bindSave(dialog: HTMLElement, draft: LookDraft, readCoin: () => SettingsFields["coin"]): void {
  const form = dialog.querySelector<HTMLFormElement>("#settings-form")!;
  const error = form.querySelector<HTMLElement>(".form-error")!;
  const button = form.querySelector<HTMLButtonElement>("#settings-save")!;
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    void (async () => {
      error.textContent = "";
      button.disabled = true;
      const chosen = (form.elements.namedItem("language") as HTMLSelectElement).value as Language;
      try {
        await commit(settingsUpdate(draft.settings, formFields(form, readCoin)));
      } catch (failure) {
        error.textContent = userMessage(failure);
        button.disabled = false;
        return;
      }
      endPreview(draft);
      closeModal();
      render();
      if (chosen !== language) {
        saveLanguage(chosen);
        location.reload();
        return;
      }
      toast("Настройки сохранены");
    })();
  });
  dialog.querySelector("[data-settings-cancel]")?.addEventListener("click", () => closeModal());
}

function bindData(dialog: HTMLElement, draft: LookDraft): void {
  const run: Record<string, () => void> = {
    export: () => void shell().actions.exportJournal(),
    import: () => void shell().actions.importJournal(),
    backups: () => void shell().actions.openBackups(),
    demo: () => {
      endPreview(draft);
      closeModal();
      shell().actions.startDemo();
    },
  };
  dialog.querySelector("[data-panel='data']")?.addEventListener("click", (event) => {
    const button = (event.target as Element).closest<HTMLElement>("[data-data-action]");
    const action = button?.dataset.dataAction;
    if (action) run[action]?.();
  });
}

const FIELDS = "input:not([type='hidden']):not(:disabled), select:not(:disabled), textarea:not(:disabled)";

// The dialog opens on any tab: the focus goes to that tab's first field, else to the tab itself.
function focusFirstField(dialog: HTMLElement): void {
  const visible = [...dialog.querySelectorAll<HTMLElement>("[data-panel]")].find(
    (section) => !section.hidden,
  );
  const field = visible?.querySelector<HTMLElement>(FIELDS);
  (field ?? dialog.querySelector<HTMLElement>("[role='tab'][aria-selected='true']"))?.focus();
}

// Whatever closed the dialog, the look goes back to the stored one once the saves have landed.
async function afterClose(draft: LookDraft): Promise<void> {
  await flushSaves();
  if (endPreview(draft) && !openDialog()) render();
}

/** The settings dialog, open on the given tab. */
export function settingsForm(first: SettingsTab = "appearance"): HTMLDialogElement | null {
  const journal = state.journal;
  if (!journal) return null;
  const draft = createLookDraft(state.previewSettings ?? journal.settings, systemPrefersDark());
  const dialog = modal(dialogMarkup(draft, first));
  dialog.classList.add("appearance-modal");
  dialog.setAttribute("aria-label", localizeUI("Настройки"));
  const readCoin = bindCoinEditor(
    dialog.querySelector<HTMLElement>("[data-panel='general']")!,
    draft.settings.coin,
  );
  showTab(dialog, first);
  bindTabs(dialog);
  bindLook(dialog, draft);
  bindSave(dialog, draft, readCoin);
  bindData(dialog, draft);
  shell().actions.bindSyncPanel(dialog.querySelector("[data-panel='data']")!);
  bindApplicationTab(dialog);
  refreshLook(dialog, draft);
  dialog.addEventListener("close", () => void afterClose(draft));
  focusFirstField(dialog);
  return dialog;
}

export function createSettingsDialog(): ShellPart<"openSettings"> {
  return { actions: { openSettings: (tab?: SettingsTab) => void settingsForm(tab) } };
}
