// The home screen: the graphs of the library as cards, opened, set up, created and deleted here,
// and the ways to the demo, the trash and the journal files.
import { coinSvg } from "../coin.js";
import { createJournal, validateJournal } from "../domain.js";
import type { GraphSummary } from "../desktop-api.js";
import { localizeUI } from "../i18n.js";
import { createStarter, STARTER_CANDLE_MINUTES, starterChoice } from "../starter.js";
import { flushSaves, switchGraph } from "./commit.js";
import { clearFocus } from "./focus.js";
import { esc, fmt } from "./format.js";
import { bindShell, header } from "./frame.js";
import { bridge, showError, showOnChart } from "./graph-view.js";
import { icon } from "./icons.js";
import { closeModal, modal } from "./modal.js";
import { render } from "./render.js";
import { shell } from "./screens.js";
import { state } from "./state.js";
import { theme } from "./theme.js";
import { toast } from "./toast.js";
import { resetViewport } from "./viewport.js";

const DAY_INTERVAL = 1440;
const CLEAN_START_INTERVAL = 15;

const starterLeft = (remaining: number | undefined) => (remaining ?? 0) > 0;

function cardCoin(graph: GraphSummary): string {
  const coin = graph.coin ?? (graph.active ? state.journal?.settings.coin : undefined);
  return coin
    ? `<span class="graph-card-coin">${coinSvg(graph.name, coin)}</span>`
    : `<span class="graph-card-coin" aria-hidden="true"><span class="coin-placeholder">+</span></span>`;
}

function graphCard(graph: GraphSummary): string {
  const name = esc(graph.name);
  return localizeUI`<li class="graph-card${graph.active ? " current" : ""}" data-id="${esc(graph.id)}">
<details class="graph-menu"><summary class="icon-button" aria-label="${localizeUI`Действия с графиком ${name}`}">${icon("settings", 16)}</summary>
<div class="graph-menu-items"><button type="button" data-action="settings">Настройки</button><button type="button" data-action="delete">Удалить график</button></div></details>
${cardCoin(graph)}
<p class="eyebrow">${graph.active ? localizeUI("ТЕКУЩИЙ ГРАФИК") : localizeUI("ГРАФИК ЖИЗНИ")}</p>
<h2 class="graph-card-name">${name}</h2>
<p class="muted">${graph.events} событий · начало ${fmt(graph.initial)}</p>
<button type="button" class="${graph.active ? "primary-button" : ""}" data-action="open">${graph.active ? localizeUI("Продолжить") : localizeUI("Открыть")}</button>
</li>`;
}

function homeContent(graphs: GraphSummary[]): string {
  return localizeUI`<section class="home-heading"><div><p class="eyebrow">ТВОЁ ПРОСТРАНСТВО</p><h1>Мои графики</h1><p class="muted">Отдельные истории в одном месте.</p></div>
<button type="button" id="new-graph" class="primary-button">${icon("plus", 16)}Новый график</button></section>
<ul class="graph-cards">${graphs.map(graphCard).join("")}</ul>
<section class="home-tools">
<div class="home-tool"><h3>Посмотреть пример</h3><p class="muted">Демонстрационный график не меняет твои записи.</p><button type="button" id="home-demo">Открыть демо</button></div>
<div class="home-tool"><h3>Недавно удалённые</h3><p class="muted">Графики можно восстановить в течение 30 дней.</p><button type="button" id="home-trash">Открыть архив</button></div>
<div class="home-tool"><h3>Файлы дневника</h3><p class="muted">Экспорт текущего графика в JSON, импорт файла и резервные копии.</p><div class="home-tool-actions"><button type="button" id="home-export">${icon("download", 16)}Экспорт</button><button type="button" id="home-import">${icon("upload", 16)}Импорт</button><button type="button" id="home-backups" class="icon-button" aria-label="Открыть резервные копии" title="Открыть резервные копии">${icon("folder", 16)}</button></div></div>
</section>`;
}

async function openFromHome(id: string, button: HTMLButtonElement): Promise<void> {
  button.disabled = true;
  try {
    const journal = await switchGraph(() => bridge().openGraph(id));
    showOnChart(starterLeft(journal?.settings.starter?.remaining) ? STARTER_CANDLE_MINUTES : DAY_INTERVAL);
    render();
  } catch (error) {
    toast(error);
    button.disabled = false;
  }
}

async function settingsFromHome(id: string): Promise<void> {
  try {
    await switchGraph(() => bridge().openGraph(id));
    resetViewport();
    render();
    shell().actions.openCoinDialog();
  } catch (error) {
    toast(error);
  }
}

function newGraphFormMarkup(): string {
  return localizeUI`<p class="modal-eyebrow">НОВАЯ ИСТОРИЯ</p><h2>Создать график</h2><p class="modal-description">Предыдущие графики останутся в меню.</p>
<form id="new-graph-form" class="dialog-form">
<label class="field">Название<input name="name" type="text" maxlength="80" required value="LIFEUSDT" autocomplete="off"></label>
<label class="field">Начальное значение<input name="initial" type="number" min="-1000000000" max="1000000000" step="0.01" inputmode="decimal" required value="100"></label>
${starterChoice()}
<p class="form-error" role="alert"></p>
<div class="form-footer"><button type="submit" class="primary-button" id="create-graph">Создать график</button></div>
</form>`;
}

async function createFromForm(form: HTMLFormElement): Promise<void> {
  const submit = form.querySelector<HTMLButtonElement>("#create-graph")!;
  submit.disabled = true;
  try {
    await flushSaves();
    const fields = new FormData(form);
    const look = state.journal?.settings;
    const journal = createJournal(
      String(fields.get("name") ?? "").trim(),
      Number(fields.get("initial")),
      look?.theme ?? "dark",
    );
    if (look?.appearance) journal.settings.appearance = structuredClone(look.appearance);
    const withStarter = fields.get("starterMode") === "visual";
    if (withStarter) journal.settings.starter = createStarter();
    const checked = validateJournal(journal);
    await switchGraph(() => bridge().createGraph(checked));
    showOnChart(withStarter ? STARTER_CANDLE_MINUTES : CLEAN_START_INTERVAL);
    closeModal();
    render();
    shell().actions.openCoinDialog(true);
  } catch (error) {
    showError(form, error);
    submit.disabled = false;
  }
}

export function newGraphForm(): void {
  const dialog = modal(newGraphFormMarkup(), { enterConfirm: "#create-graph" });
  const form = dialog.querySelector<HTMLFormElement>("#new-graph-form")!;
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    void createFromForm(form);
  });
}

async function deleteConfirmed(graph: GraphSummary, dialog: HTMLDialogElement): Promise<void> {
  const confirm = dialog.querySelector<HTMLButtonElement>("#confirm-delete")!;
  confirm.disabled = true;
  try {
    await switchGraph(() => bridge().deleteGraph(graph.id));
    clearFocus();
    closeModal();
    resetViewport();
    render();
    toast(localizeUI("График удалён. Копия сохранена."));
  } catch (error) {
    showError(dialog, error);
    confirm.disabled = false;
  }
}

export function deleteGraphForm(graph: GraphSummary): void {
  const name = esc(graph.name);
  const dialog = modal(
    localizeUI`<p class="modal-eyebrow">МОИ ГРАФИКИ</p><h2>Удалить «${name}»?</h2>
<p class="modal-description">${graph.events} событий будут убраны вместе с графиком. График останется в архиве на 30 дней. До истечения срока его можно восстановить из меню.</p>
<p class="form-error" role="alert"></p>
<div class="form-footer"><button type="button" id="keep-graph">Оставить</button><button type="button" id="confirm-delete" class="danger-button">Удалить график</button></div>`,
    { enterConfirm: "#confirm-delete" },
  );
  dialog.querySelector("#keep-graph")?.addEventListener("click", () => closeModal());
  dialog
    .querySelector("#confirm-delete")
    ?.addEventListener("click", () => void deleteConfirmed(graph, dialog));
}

function bindCards(main: HTMLElement, graphs: GraphSummary[]): void {
  for (const card of main.querySelectorAll<HTMLElement>(".graph-card")) {
    const graph = graphs.find((candidate) => candidate.id === card.dataset.id)!;
    const menu = card.querySelector("details");
    card.querySelector<HTMLButtonElement>("[data-action=open]")!.addEventListener("click", (event) => {
      void openFromHome(graph.id, event.currentTarget as HTMLButtonElement);
    });
    card.querySelector("[data-action=settings]")?.addEventListener("click", () => {
      menu?.removeAttribute("open");
      void settingsFromHome(graph.id);
    });
    card.querySelector("[data-action=delete]")?.addEventListener("click", () => {
      menu?.removeAttribute("open");
      deleteGraphForm(graph);
    });
  }
}

function bindHome(main: HTMLElement, graphs: GraphSummary[]): void {
  bindCards(main, graphs);
  const on = (selector: string, handler: () => void) =>
    main.querySelector(selector)?.addEventListener("click", handler);
  on("#new-graph", newGraphForm);
  on("#home-demo", () => shell().actions.startDemo());
  on("#home-trash", () => shell().actions.openTrash());
  on("#home-export", () => shell().actions.exportJournal());
  on("#home-import", () => shell().actions.importJournal());
  on("#home-backups", () => shell().actions.openBackups());
}

let drawing = 0;

export async function renderHome(root: HTMLElement): Promise<void> {
  theme();
  root.innerHTML = localizeUI`<div class="shell home-shell">${header()}<main class="workspace home"><p class="muted home-loading">Открываю твои графики…</p></main></div>`;
  bindShell();
  const ticket = ++drawing;
  const graphId = state.journal?.id;
  let graphs: GraphSummary[];
  try {
    graphs = await bridge().graphs();
  } catch (error) {
    toast(error);
    return;
  }
  // A later render, another view or another graph has taken the screen meanwhile.
  if (ticket !== drawing || state.view !== "home" || state.journal?.id !== graphId) return;
  const main = root.querySelector<HTMLElement>("main.home");
  if (!main) return;
  main.innerHTML = homeContent(graphs);
  bindHome(main, graphs);
}
