// Sync by hand: the panel that connects a pairing file and starts a sync of the current graph, the
// run that decides between nothing, upload, download and asking, and the choice dialog.
import { validateJournal, type Journal } from "../domain.js";
import { localizeUI } from "../i18n.js";
import {
  assertSyncTarget,
  createSyncClient,
  getSyncMarker,
  loadSyncCredentials,
  markerFor,
  saveSyncCredentials,
  setSyncMarker,
  syncAction,
  type CloudCopy,
  type SyncClient,
  type SyncCredentials,
  SYNC_API_URL,
} from "../sync-client.js";
import { flushSaves, commit } from "./commit.js";
import { esc } from "./format.js";
import { closeModal, modal } from "./modal.js";
import { render } from "./render.js";
import type { ShellPart } from "./screens.js";
import { state } from "./state.js";
import { toast } from "./toast.js";
import { resetViewport } from "./viewport.js";
import { userMessage } from "../user-message.js";

const PAIRING_FILE_LIMIT = 16 * 1024;
const CANDIDATE_LIMIT = 8;

let client: SyncClient | null = null;
let clientError: Error | null = null;
let serverOrigin = SYNC_API_URL;

/** A copy built without a sync server has nothing to pair with. */
function serverConfigured(): boolean {
  return serverOrigin !== "";
}

export function createAppSyncClient(baseUrl?: string): void {
  serverOrigin = baseUrl ?? SYNC_API_URL;
  try {
    client = createSyncClient<Journal>({
      validate: validateJournal,
      ...(baseUrl === undefined ? {} : { baseUrl }),
    });
    clientError = null;
  } catch (error) {
    client = null;
    clientError = error instanceof Error ? error : new Error(String(error));
  }
}

function syncClient(): SyncClient {
  if (!client) createAppSyncClient();
  if (!client)
    throw clientError ?? new Error(localizeUI("Сетевые запросы недоступны в этой версии приложения"));
  return client;
}

const liveEvents = (journal: Journal): number => journal.events.filter((event) => !event.deletedAt).length;

// ---- Choice dialog -----------------------------------------------------------------------------

export interface SyncChoice {
  value: string;
  label: string;
  primary?: boolean;
}

/** The pressed choice's value, or null when the dialog is closed any other way. */
export function syncChoiceDialog(
  title: string,
  description: string,
  choices: SyncChoice[],
): Promise<string | null> {
  return new Promise((resolve) => {
    const buttons = choices
      .map(
        (choice, index) =>
          `<button type="button" class="${choice.primary ? "primary-button" : "ghost-button"}" data-choice="${index}">${esc(choice.label)}</button>`,
      )
      .join("");
    const dialog = modal(
      `<div class="modal-eyebrow">${esc(localizeUI("СИНХРОНИЗАЦИЯ"))}</div><h2 id="sync-choice-title">${esc(title)}</h2><p class="modal-description">${esc(description)}</p><div class="form-footer sync-choices">${buttons}</div>`,
    );
    dialog.setAttribute("aria-labelledby", "sync-choice-title");
    const primary = dialog.querySelector<HTMLButtonElement>(".sync-choices .primary-button");
    primary?.focus();
    let answered: string | null = null;
    dialog.querySelectorAll<HTMLButtonElement>("[data-choice]").forEach((button) =>
      button.addEventListener("click", () => {
        answered = choices[Number(button.dataset.choice)]?.value ?? null;
        dialog.close();
      }),
    );
    dialog.addEventListener("close", () => resolve(answered));
  });
}

// ---- The run -----------------------------------------------------------------------------------

async function writeLocalToRemote(
  credentials: SyncCredentials,
  snapshot: Journal,
  base: number,
): Promise<string> {
  const written = await syncClient().writeJournal(credentials, snapshot, base);
  setSyncMarker(credentials.accountId, snapshot.id, markerFor(snapshot, written.revision));
  return localizeUI`«${snapshot.settings.name}» синхронизирован. Облачная версия ${written.revision}.`;
}

async function replaceWithRemote(
  remote: CloudCopy,
  credentials: SyncCredentials,
  snapshot: Journal,
): Promise<string> {
  await flushSaves();
  if (state.demo) throw new Error(localizeUI("Сначала вернись к личному графику"));
  assertSyncTarget(state.journal, snapshot);
  await commit(remote.journal, { replace: true });
  const saved = state.journal!;
  resetViewport();
  setSyncMarker(credentials.accountId, saved.id, markerFor(saved, remote.revision));
  closeModal();
  render();
  // The replaced local version was written to the backups by the replacing save, and nowhere else
  // when it was the same graph.
  return saved.id === snapshot.id
    ? localizeUI`Загружена облачная версия «${saved.settings.name}». Прежняя локальная версия осталась только в резервных копиях.`
    : localizeUI`Загружена облачная версия «${saved.settings.name}». Прежний график остался в списке графиков.`;
}

async function firstUpload(credentials: SyncCredentials, snapshot: Journal): Promise<string> {
  const answer = await syncChoiceDialog(
    localizeUI("Загрузить дневник в облако?"),
    localizeUI`На сервер будет отправлен зашифрованный график «${snapshot.settings.name}» с ${liveEvents(snapshot)} событиями. Локальная копия останется на устройстве.`,
    [
      { value: "upload", label: localizeUI("Загрузить зашифрованную копию"), primary: true },
      { value: "later", label: localizeUI("Пока не загружать") },
    ],
  );
  if (answer !== "upload") return localizeUI("Первая загрузка отменена.");
  return writeLocalToRemote(credentials, snapshot, 0);
}

async function syncListedGraph(credentials: SyncCredentials, snapshot: Journal): Promise<string> {
  const remote = await syncClient().readJournal(credentials, snapshot.id);
  if (!remote) throw new Error(localizeUI("Облачный график изменился. Повтори синхронизацию."));
  if (remote.journal.id !== snapshot.id)
    throw new Error(localizeUI("ID облачного дневника не совпадает с его содержимым"));
  if (JSON.stringify(remote.journal) === JSON.stringify(snapshot)) {
    setSyncMarker(credentials.accountId, snapshot.id, markerFor(snapshot, remote.revision));
    return localizeUI("Этот график уже совпадает с облачной копией.");
  }
  const action = syncAction(snapshot, remote, getSyncMarker(credentials.accountId, snapshot.id));
  if (action === "unchanged") return localizeUI("Этот график уже синхронизирован.");
  if (action === "download") return replaceWithRemote(remote, credentials, snapshot);
  if (action === "upload") return writeLocalToRemote(credentials, snapshot, remote.revision);
  const answer = await syncChoiceDialog(
    localizeUI("На устройствах разные версии"),
    localizeUI`Локальная версия «${snapshot.settings.name}» и облачная версия ${remote.revision} расходятся. Выбери, какую оставить.`,
    [
      { value: "upload", label: localizeUI("Загрузить эту версию в облако"), primary: true },
      { value: "download", label: localizeUI("Восстановить версию из облака") },
    ],
  );
  if (answer === "upload") return writeLocalToRemote(credentials, snapshot, remote.revision);
  if (answer === "download") return replaceWithRemote(remote, credentials, snapshot);
  return localizeUI("Синхронизация отменена.");
}

/** Cloud graphs this device does not hold: downloading one of those replaces nothing stored here. */
async function foreignGraphIds(listed: { graphId: string }[]): Promise<string[]> {
  const held = new Set((await state.bridge!.graphs()).map((graph) => graph.id));
  return listed.map((entry) => entry.graphId).filter((id) => !held.has(id));
}

async function chooseCloudGraph(
  credentials: SyncCredentials,
  snapshot: Journal,
  ids: string[],
): Promise<string> {
  const shown = ids.slice(0, CANDIDATE_LIMIT);
  const copies = (await Promise.all(shown.map((id) => syncClient().readJournal(credentials, id)))).filter(
    (copy): copy is CloudCopy => copy !== null,
  );
  if (!copies.length)
    throw new Error(localizeUI("Не удалось прочитать облачные графики. Проверь подключение."));
  const more = ids.length > CANDIDATE_LIMIT ? localizeUI(" Показаны последние восемь.") : "";
  const answer = await syncChoiceDialog(
    localizeUI("Выбери график для сопряжения"),
    localizeUI(
      "На сервере есть графики, которых нет на этом устройстве. Можно загрузить один из них сюда — текущий график останется в локальной истории — или добавить текущий график в облако отдельно.",
    ) + more,
    [
      ...copies.map((copy, index) => ({
        value: String(index),
        label: localizeUI`Скачать «${copy.journal.settings.name}» · ${liveEvents(copy.journal)} событий`,
      })),
      { value: "upload", label: localizeUI("Загрузить текущий отдельным графиком"), primary: true },
    ],
  );
  if (answer === null) return localizeUI("Синхронизация отменена.");
  if (answer === "upload") return writeLocalToRemote(credentials, snapshot, 0);
  return replaceWithRemote(copies[Number(answer)]!, credentials, snapshot);
}

export async function syncJournalNow(): Promise<string> {
  await flushSaves();
  if (!state.journal || state.demo) throw new Error(localizeUI("Сначала открой личный график"));
  const credentials = await loadSyncCredentials();
  if (!credentials) throw new Error(localizeUI("Сначала подключи файл сопряжения"));
  const snapshot = structuredClone(state.journal);
  const listed = await syncClient().listGraphs(credentials);
  if (listed.some((entry) => entry.graphId === snapshot.id)) return syncListedGraph(credentials, snapshot);
  const foreign = listed.length ? await foreignGraphIds(listed) : [];
  if (!foreign.length) return firstUpload(credentials, snapshot);
  return chooseCloudGraph(credentials, snapshot, foreign);
}

// ---- The panel ---------------------------------------------------------------------------------

const PANEL_HEADING = localizeUI`<h3 id="sync-heading">Синхронизация между устройствами</h3>`;

export function syncPanel(): string {
  if (!serverConfigured())
    return localizeUI`<section class="sync-panel" aria-labelledby="sync-heading">${PANEL_HEADING}
<p id="sync-status" class="sync-status">В этой копии Kivo. не настроен сервер синхронизации, поэтому синхронизация недоступна. Сервер ставится отдельно, на своём компьютере или хостинге; как его запустить и подключить к программе, написано в файле README, в разделе «Sync server».</p>
</section>`;
  return localizeUI`<section class="sync-panel" aria-labelledby="sync-heading">${PANEL_HEADING}
<p class="muted">Выбери файл сопряжения на каждом устройстве. Дневник шифруется на устройстве перед отправкой; для первой загрузки потребуется подтверждение.</p>
<div class="sync-actions"><button type="button" id="sync-connect">Выбрать файл сопряжения</button><button type="button" id="sync-now" class="primary-button">Синхронизировать сейчас</button></div>
<input type="file" id="sync-credentials-file" accept=".json,application/json" hidden aria-label="Файл сопряжения">
<p id="sync-status" class="sync-status" role="status" aria-live="polite"></p>
</section>`;
}

function panelStatusText(paired: boolean): string {
  return localizeUI(
    paired
      ? "Файл сопряжения сохранён на этом устройстве. Для второго устройства используй тот же файл."
      : "Сначала выбери cloudflare/local-credentials.json. Дневник пока остаётся только на этом устройстве.",
  );
}

function setStatus(root: ParentNode, text: string): void {
  const line = root.querySelector<HTMLElement>("#sync-status");
  // Server texts arrive here too: always plain text, never markup.
  if (line?.isConnected) line.textContent = text;
}

async function paint(root: ParentNode): Promise<boolean> {
  const paired = (await loadSyncCredentials()) !== null;
  const now = root.querySelector<HTMLButtonElement>("#sync-now");
  const connect = root.querySelector<HTMLButtonElement>("#sync-connect");
  if (now) now.disabled = state.demo || !paired;
  if (connect) connect.disabled = state.demo;
  setStatus(root, panelStatusText(paired));
  return paired;
}

async function connectPairingFile(root: ParentNode, file: File): Promise<void> {
  try {
    if (file.size > PAIRING_FILE_LIMIT) throw new Error(localizeUI("Файл сопряжения неожиданно большой"));
    await saveSyncCredentials(await file.text());
  } catch (error) {
    const message = localizeUI`Не удалось подключить файл: ${userMessage(error)}`;
    setStatus(root, message);
    toast(message);
    return;
  }
  await paint(root);
  toast(localizeUI("Файл сопряжения сохранён на этом устройстве"));
  try {
    const credentials = await loadSyncCredentials();
    const graphs = await syncClient().listGraphs(credentials!);
    setStatus(
      root,
      localizeUI`Файл принят. На сервере найдено графиков: ${graphs.length}. Нажми «Синхронизировать сейчас», когда будешь готов.`,
    );
  } catch (error) {
    setStatus(root, localizeUI`Файл сохранён, сервер пока недоступен: ${userMessage(error)}`);
  }
}

async function startSync(root: ParentNode, button: HTMLButtonElement): Promise<void> {
  button.disabled = true;
  setStatus(root, localizeUI("Проверяю облачную копию…"));
  try {
    const outcome = await syncJournalNow();
    setStatus(root, outcome);
    toast(outcome);
  } catch (error) {
    const message = localizeUI`Не удалось синхронизировать: ${userMessage(error)}`;
    setStatus(root, message);
    toast(message);
  }
  if (button.isConnected) button.disabled = state.demo || (await loadSyncCredentials()) === null;
}

export function bindSyncPanel(root: ParentNode): void {
  if (!serverConfigured()) return;
  const chooser = root.querySelector<HTMLInputElement>("#sync-credentials-file");
  const now = root.querySelector<HTMLButtonElement>("#sync-now");
  if (now) now.disabled = true;
  void paint(root);
  root.querySelector("#sync-connect")?.addEventListener("click", () => {
    if (!chooser) return;
    chooser.value = "";
    chooser.click();
  });
  chooser?.addEventListener("change", () => {
    const file = chooser.files?.[0];
    if (file) void connectPairingFile(root, file);
  });
  now?.addEventListener("click", () => void startSync(root, now));
}

export function createSyncPanel(): ShellPart<"createSyncClient" | "syncPanel" | "bindSyncPanel"> {
  return { actions: { createSyncClient: () => createAppSyncClient(), syncPanel, bindSyncPanel } };
}
