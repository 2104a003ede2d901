// The frame around every journal screen: header, overview bar, footer and their bindings.
import { coinSvg } from "../coin.js";
import { localDate, percentage, round } from "../domain.js";
import { localizeUI } from "../i18n.js";
import { APP_VERSION } from "../release-history.js";
import { setHelp } from "../tool-help.js";
import { flushSaves } from "./commit.js";
import { direction, esc, fmt, pct, signed } from "./format.js";
import { icon } from "./icons.js";
import { logoSvg } from "./logo.js";
import { marketSummaryMarkup } from "./market-summary.js";
import { render } from "./render.js";
import { shell } from "./screens.js";
import { chartView, state, type View } from "./state.js";

function navButton(view: View, label: string): string {
  const active = state.view === view ? " active" : "";
  return `<button type="button" class="nav-button${active}" data-view="${view}">${label}</button>`;
}

export function header(): string {
  const mode = state.demo
    ? localizeUI`<span class="demo-badge">ДЕМО · ПРИМЕР</span><button type="button" id="exit-demo" class="ghost-button">← Вернуться</button>`
    : localizeUI`<span class="local-indicator"><span class="status-dot"></span>Локально</span>`;
  return localizeUI`<header class="topbar ambient">
<a class="brand" href="#" aria-label="Kivo. — главный экран"><span class="brand-logo">${logoSvg(26)}</span><span class="brand-name">Kivo<span class="brand-dot">.</span></span></a>
<span class="brand-label">личная траектория</span>
<nav class="main-nav" aria-label="Основная навигация"><button type="button" id="home-button" class="nav-button">Меню</button>${navButton("chart", localizeUI("График"))}${navButton("journal", localizeUI("Дневник"))}</nav>
<div class="topbar-actions">${mode}<button type="button" id="updates" class="icon-button" title="Обновления" aria-label="Обновления">${icon("download", 18)}</button><button type="button" id="settings" class="icon-button" title="Настройки" aria-label="Настройки">${icon("settings", 18)}</button></div>
</header>`;
}

export interface Standing {
  value: number;
  delta: number;
  progress: number | null;
}

/** The value after the last day, its change since the start and that change in percent. */
export function standing(): Standing {
  const initial = state.journal?.settings.initial ?? 0;
  const value = state.candles.at(-1)?.close ?? initial;
  const delta = round(value - initial);
  return { value, delta, progress: percentage(delta, initial) };
}

export function overview(): string {
  const settings = state.journal?.settings;
  if (!settings) return "";
  const { value, delta, progress } = standing();
  const coin = settings.coin
    ? coinSvg(settings.name, settings.coin)
    : `<span class="coin-placeholder">+</span>`;
  const random = settings.experimentalRandom
    ? localizeUI`<button type="button" id="random-event" class="ghost-button" title="Добавить тестовый день: шесть событий, каждый следующий день — на сутки раньше">Случайное</button>`
    : "";
  return localizeUI`<section class="overview ambient">
<div class="instrument"><span class="instrument-coin" role="button" tabindex="0" aria-label="Изменить монетку графика">${coin}</span>
<div class="instrument-name"><span class="eyebrow">ГРАФИК ЖИЗНИ</span><h1>${esc(settings.name)}</h1></div></div>
<div class="instrument-value"><span class="main-value">${fmt(value)}</span><span class="overview-change ${direction(delta)}">${signed(delta)} / ${pct(progress)} за всё время</span></div>
<div class="market-summary">${marketSummaryMarkup(state.view === "journal" ? state.candles : [])}</div>
<div class="entry-actions"><button type="button" id="quick-move-down" class="quick-move negative" aria-label="Добавить событие снижения" title="Снижение">${icon("market-down", 18)}</button><button type="button" id="quick-move-up" class="quick-move positive" aria-label="Добавить событие роста" title="Рост">${icon("market-up", 18)}</button>${random}<button type="button" id="add-event" class="primary-button">${icon("plus", 16)}Добавить событие</button><span class="hint">Ctrl + N</span></div>
</section>`;
}

export function footer(): string {
  const status = state.demo ? localizeUI("Демонстрация · записи не сохраняются") : localizeUI("График жизни");
  return `<footer class="ambient"><span class="footer-phrase">// ${esc(state.chartPhrase)}</span><span class="footer-status"><span class="status-dot"></span>${status}</span><span class="version-mark">Kivo<span class="brand-dot">.</span> ${APP_VERSION}</span></footer>`;
}

function on(selector: string, handler: (event: Event) => void): void {
  document.querySelector(selector)?.addEventListener("click", handler);
}

async function showUpdateState(): Promise<void> {
  try {
    const status = await state.bridge?.updateState();
    const ready = status?.state === "available" || status?.state === "downloaded";
    document.getElementById("updates")?.classList.toggle("update-ready", ready);
  } catch {
    // The update status is decoration here; the updates dialog reports its failures.
  }
}

async function leaveDemo(): Promise<void> {
  await flushSaves();
  if (!state.demo) return;
  state.demo = false;
  state.journal = state.personal;
}

async function openHome(): Promise<void> {
  await leaveDemo();
  state.view = "home";
  render();
}

async function exitDemo(): Promise<void> {
  await leaveDemo();
  state.selected = localDate();
  chartView.setDensity(state.journal?.settings.chartDensity);
  chartView.showDate(localDate());
  render();
}

export function bindShell(): void {
  const coin = document.querySelector<HTMLElement>(".instrument-coin");
  if (coin) {
    coin.addEventListener("click", () => shell().actions.openCoinDialog());
    coin.addEventListener("keydown", (event) => {
      if (event.key !== "Enter" && event.key !== " ") return;
      event.preventDefault();
      shell().actions.openCoinDialog();
    });
    setHelp(coin, "Монетка графика", "Нажми, чтобы изменить цвет, символ, буквы и ободок этой монетки.");
  }
  for (const button of document.querySelectorAll<HTMLElement>(".main-nav [data-view]")) {
    button.addEventListener("click", () => {
      state.view = button.dataset.view as View;
      render();
    });
  }
  on(".brand", (event) => {
    event.preventDefault();
    state.view = "chart";
    render();
  });
  on("#home-button", () => void openHome());
  on("#add-event", () => shell().actions.openNewEvent());
  on("#random-event", () => shell().actions.randomTestDay());
  on("#quick-move-down", () => shell().actions.quickMove("down"));
  on("#quick-move-up", () => shell().actions.quickMove("up"));
  on("#settings", () => shell().actions.openSettings());
  on("#updates", () => shell().actions.openUpdates());
  on("#exit-demo", () => void exitDemo());
  void showUpdateState();
}
