// The first screen: a story column and the form that creates the first graph, with the demo, the
// import and the trash as other ways in. The form previews the chosen look on the whole page.
import { createJournal } from "../domain.js";
import { language, localizeUI, saveLanguage } from "../i18n.js";
import { createStarter, STARTER_CANDLE_MINUTES, starterChoice } from "../starter.js";
import { THEME_PRESETS } from "../themes.js";
import { commit } from "./commit.js";
import { esc } from "./format.js";
import { showError, showOnChart } from "./graph-view.js";
import { icon } from "./icons.js";
import { logoSvg } from "./logo.js";
import { render } from "./render.js";
import { shell } from "./screens.js";
import { state, type StartDraft } from "./state.js";
import { theme } from "./theme.js";

const CLEAN_START_INTERVAL = 15;
const CANDLE_TOPS = [145, 130, 139, 118, 96, 108, 82, 66, 77, 49, 38, 20];
const FALLING = new Set([2, 5, 8]);

/** The decorative chart of the story column: twelve candles over three faint lines. */
export function storyChart(): string {
  const lines = [170, 110, 50]
    .map((y) => `<line x1="0" y1="${y}" x2="540" y2="${y}" stroke="currentColor" stroke-opacity="0.08"/>`)
    .join("");
  const candles = CANDLE_TOPS.map((top, i) => {
    const falling = FALLING.has(i);
    const colour = falling ? "var(--down)" : "var(--up)";
    return (
      `<line x1="${22 + 44 * i}" y1="${top - 13}" x2="${22 + 44 * i}" y2="${top + 55}" stroke="${colour}"/>` +
      `<rect x="${18 + 44 * i}" y="${top}" width="8" height="${falling ? 22 : 34}" fill="${colour}"/>`
    );
  }).join("");
  return `<svg class="story-chart" viewBox="0 0 540 210" aria-hidden="true" focusable="false">${lines}${candles}</svg>`;
}

// The label names both languages, so it is never translated.
export function languageSelector(id = "language-select"): string {
  const option = (value: string, name: string) =>
    `<option value="${value}"${language === value ? " selected" : ""}>${name}</option>`;
  return `<label class="language-field">Language / Язык <select class="language-select" id="${id}">${option("ru", "Русский")}${option("en", "English")}</select></label>`;
}

/** A language chosen in a selector is kept and the page reloads in it. */
export function bindLanguageSelector(select: HTMLSelectElement | null): void {
  select?.addEventListener("change", () => {
    saveLanguage(select.value);
    location.reload();
  });
}

function presetChecked(preset: (typeof THEME_PRESETS)[number], draft: StartDraft): boolean {
  return preset.theme === draft.theme && preset.palette === draft.appearance?.palette;
}

function themeChoice(draft: StartDraft): string {
  const presets = THEME_PRESETS.map(
    (preset) =>
      `<label class="start-theme"><input type="radio" name="preset" value="${preset.id}"${presetChecked(preset, draft) ? " checked" : ""}><span class="start-swatch" style="background:${preset.swatch};box-shadow:inset 0 0 0 3px ${preset.background}"></span>${localizeUI(preset.name)}</label>`,
  ).join("");
  return localizeUI`<fieldset class="start-themes-field"><legend>Оформление</legend><div class="start-themes">${presets}</div></fieldset><p class="field-note">Свою тему и цвета свечей можно настроить после создания.</p>`;
}

function startForm(draft: StartDraft): string {
  return localizeUI`<form id="start-form" class="start-form">
<label class="field">Название твоего графика<input name="name" type="text" maxlength="80" required value="${esc(draft.name)}" autocomplete="off"></label>
<label class="field">Начальное значение<input name="initial" type="number" min="-1000000000" max="1000000000" step="0.01" inputmode="decimal" required value="${esc(draft.initial)}"></label>
<p class="field-note">Это точка отсчёта, а не оценка тебя.</p>
${starterChoice()}${themeChoice(draft)}
<p class="form-error" role="alert"></p>
<button type="submit" class="primary-button start-submit">Начать свой путь ${icon("arrow", 16)}</button>
</form>`;
}

function storyColumn(): string {
  return localizeUI`<section class="onboarding-story">
<a class="brand" href="#" aria-label="Kivo. — главный экран"><span class="brand-logo">${logoSvg(26)}</span><span class="brand-name">Kivo<span class="brand-dot">.</span></span></a>
${languageSelector()}
<p class="eyebrow">НЕ ИДЕАЛЬНАЯ ЛИНИЯ. ТВОЯ ИСТОРИЯ.</p>
<h1 class="story-title">Жизнь идёт<br>своим <em>ритмом.</em></h1>
<p class="story-lines">У неё есть взлёты, паузы и откаты.<br>Замечай их. Записывай важное.<br>И смотри на свой путь целиком.</p>
${storyChart()}
<blockquote class="story-quote">Одна красная свеча<br>не отменяет весь твой рост.</blockquote>
<p class="story-foot">ЛИЧНОЕ ПРОСТРАНСТВО ДЛЯ ТВОЕГО ПУТИ</p>
</section>`;
}

function formColumn(): string {
  const blocked = state.blocked;
  const body = blocked
    ? localizeUI`<p class="form-error" role="alert">Основной файл повреждён. Импортируй резервную копию, чтобы продолжить.</p>`
    : startForm(state.startDraft);
  const demo = blocked
    ? ""
    : localizeUI`<button type="button" id="start-demo" class="demo-link ghost-button">Сначала посмотреть, как это выглядит</button>`;
  return localizeUI`<section class="onboarding-form" aria-labelledby="start-heading">
<p class="eyebrow">НАЧАЛО ИСТОРИИ / 01</p>
<h2 id="start-heading">${blocked ? localizeUI("Вернём твою историю") : localizeUI("С какой точки начнём?")}</h2>
<p class="muted">Ты сам решаешь, какой вес имеют события.<br>Здесь нет чужих оценок и правильных цифр.</p>
${body}
<div class="start-links">${demo}<button type="button" id="start-import" class="ghost-button">${icon("upload", 16)}У меня уже есть дневник</button><button type="button" id="start-trash" class="ghost-button">${icon("trash", 16)}Восстановить удалённый график</button></div>
<p class="privacy-note">${icon("lock", 16)}<span>Без регистрации. Только для тебя. Работает без интернета. Сеть нужна только для проверки обновлений и синхронизации по твоему запросу.</span></p>
</section>`;
}

/** Copies the form into the starter draft; a preset also sets the draft's look, shown at once. */
function updateDraft(form: HTMLFormElement, changed: EventTarget | null): void {
  const draft = state.startDraft;
  draft.name = (form.elements.namedItem("name") as HTMLInputElement).value;
  draft.initial = (form.elements.namedItem("initial") as HTMLInputElement).value;
  const preset =
    changed instanceof HTMLInputElement && changed.name === "preset"
      ? THEME_PRESETS.find((candidate) => candidate.id === changed.value)
      : undefined;
  if (preset) {
    draft.theme = preset.theme;
    draft.appearance = { palette: preset.palette, chartColors: "classic" };
  }
  theme();
}

async function createFirstGraph(form: HTMLFormElement): Promise<void> {
  const submit = form.querySelector<HTMLButtonElement>(".start-submit")!;
  submit.disabled = true;
  try {
    const fields = new FormData(form);
    const draft = state.startDraft;
    const journal = createJournal(
      String(fields.get("name") ?? "").trim(),
      Number(fields.get("initial")),
      draft.theme,
    );
    if (draft.appearance) journal.settings.appearance = structuredClone(draft.appearance);
    const withStarter = fields.get("starterMode") === "visual";
    if (withStarter) journal.settings.starter = createStarter();
    await commit(journal);
    showOnChart(withStarter ? STARTER_CANDLE_MINUTES : CLEAN_START_INTERVAL);
    render();
    shell().actions.openCoinDialog(true);
  } catch (error) {
    showError(form, error);
    submit.disabled = false;
  }
}

function bindOnboarding(root: HTMLElement): void {
  root.querySelector(".brand")?.addEventListener("click", (event) => event.preventDefault());
  bindLanguageSelector(root.querySelector<HTMLSelectElement>("#language-select"));
  const form = root.querySelector<HTMLFormElement>("#start-form");
  if (form) {
    form.addEventListener("input", (event) => updateDraft(form, event.target));
    form.addEventListener("change", (event) => updateDraft(form, event.target));
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      void createFirstGraph(form);
    });
  }
  root.querySelector("#start-demo")?.addEventListener("click", () => {
    if (form) updateDraft(form, null);
    shell().actions.startDemo();
  });
  root.querySelector("#start-import")?.addEventListener("click", () => shell().actions.importJournal());
  root.querySelector("#start-trash")?.addEventListener("click", () => shell().actions.openTrash());
}

export function onboarding(root: HTMLElement): void {
  root.innerHTML = `<div class="onboarding">${storyColumn()}${formColumn()}</div>`;
  bindOnboarding(root);
}
