// The updates dialog: the installed version, the update status with its check, download and
// install buttons, and the release history. Texts that come from outside (versions, host and
// network errors) are set as text, never as markup.
import type { UpdateStatus } from "../desktop-api.js";
import { language, localizeUI } from "../i18n.js";
import { APP_VERSION, RELEASE_HISTORY, type ReleaseEntry } from "../release-history.js";
import { ENGLISH_RELEASE_NOTES } from "../release-notes-en.js";
import { releaseNote, updateControls } from "../update-view.js";
import { flushSaves } from "./commit.js";
import { esc } from "./format.js";
import { closeModal, modal } from "./modal.js";
import { shell, type ShellPart } from "./screens.js";
import { state } from "./state.js";
import { userMessage } from "../user-message.js";

export const UPDATE_POLL_MS = 700;

function historyRows(history: ReleaseEntry[]): string {
  if (!history.length) return localizeUI`<p class="muted">История версий пока недоступна.</p>`;
  return history
    .map(
      (entry) =>
        `<article class="release-row"><strong>${esc(entry.version)}</strong><p>${esc(releaseNote(entry, language, ENGLISH_RELEASE_NOTES))}</p></article>`,
    )
    .join("");
}

export function updatesForm(): string {
  return localizeUI`<div class="updates-dialog"><div class="modal-eyebrow" data-current-version>Kivo. ${esc(APP_VERSION)}</div>
<h2 id="updates-title">Обновления</h2>
<p id="update-status" class="modal-description" role="status" aria-live="polite">Проверяю состояние…</p>
<div class="update-actions"><button type="button" id="check-update" autofocus>Проверить обновления</button><button type="button" id="get-update" class="primary-button" hidden>Загрузить обновление</button></div>
<h3 id="release-heading" class="release-heading">История версий</h3>
<div id="release-history" class="release-history" role="region" aria-labelledby="release-heading" tabindex="0">${historyRows(RELEASE_HISTORY)}</div>
<button type="button" id="application-settings" class="ghost-button text-button">Настройки запуска и трея</button></div>`;
}

function bridge() {
  if (!state.bridge) throw new Error(localizeUI("Запусти программу через её исполняемый файл."));
  return state.bridge;
}

export function openUpdates(): void {
  const dialog = modal(updatesForm());
  dialog.setAttribute("aria-labelledby", "updates-title");
  const find = <T extends HTMLElement>(selector: string) => dialog.querySelector<T>(selector);
  const statusLine = find<HTMLElement>("#update-status");
  const checkButton = find<HTMLButtonElement>("#check-update");
  const primary = find<HTMLButtonElement>("#get-update");
  const eyebrow = find<HTMLElement>("[data-current-version]");
  let last: UpdateStatus | null = null;
  let shownHistory = "";

  // The list follows the status record's history, redrawn only when that changes.
  function paintHistory(history: ReleaseEntry[]): void {
    const rows = historyRows(history);
    const list = find<HTMLElement>("#release-history");
    if (!list || rows === shownHistory) return;
    shownHistory = rows;
    list.innerHTML = rows;
  }

  function paint(status: UpdateStatus): void {
    if (!dialog.isConnected) return;
    last = status;
    const controls = updateControls(status.state);
    if (eyebrow) eyebrow.textContent = `Kivo. ${status.version}`;
    paintHistory(status.history);
    if (statusLine) statusLine.textContent = status.message;
    if (checkButton) checkButton.disabled = controls.checkDisabled;
    if (primary) {
      primary.hidden = controls.primaryLabel === null;
      if (controls.primaryLabel !== null) primary.textContent = controls.primaryLabel;
    }
    document.getElementById("updates")?.classList.toggle("update-ready", controls.ready);
  }

  function paintFailure(error: unknown): void {
    if (dialog.isConnected && statusLine) statusLine.textContent = userMessage(error);
  }

  async function paintFrom(operation: () => Promise<UpdateStatus>): Promise<void> {
    try {
      paint(await operation());
    } catch (error) {
      paintFailure(error);
    }
  }

  async function primaryPressed(button: HTMLButtonElement): Promise<void> {
    button.disabled = true;
    if (last?.state === "downloaded") {
      // The journal is saved before the program is replaced; the poll shows the outcome.
      try {
        await flushSaves();
        await bridge().installUpdate();
      } catch (error) {
        paintFailure(error);
      }
      return;
    }
    await paintFrom(() => bridge().downloadUpdate());
    button.disabled = false;
  }

  checkButton?.addEventListener("click", () => void paintFrom(() => bridge().checkUpdate()));
  primary?.addEventListener("click", () => void primaryPressed(primary));
  find("#application-settings")?.addEventListener("click", () => {
    closeModal();
    shell().actions.openSettings("application");
  });
  const poll = setInterval(() => void paintFrom(() => bridge().updateState()), UPDATE_POLL_MS);
  dialog.addEventListener("close", () => clearInterval(poll));
  void paintFrom(() => bridge().updateState());
}

export function createUpdatesDialog(): ShellPart<"openUpdates"> {
  return { actions: { openUpdates } };
}
