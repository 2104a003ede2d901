// The trash: graphs deleted within the last 30 days, each restorable as the current graph.
import type { TrashEntry } from "../desktop-api.js";
import { localizeUI } from "../i18n.js";
import { switchGraph } from "./commit.js";
import { esc, fullDate } from "./format.js";
import { bridge, showError, showOnChart } from "./graph-view.js";
import { closeModal, modal } from "./modal.js";
import { render } from "./render.js";
import type { ShellPart } from "./screens.js";
import { toast } from "./toast.js";

const RESTORED_INTERVAL = 15;

function entryMarkup(entry: TrashEntry): string {
  return localizeUI`<li class="trash-entry" data-id="${esc(entry.id)}"><div><strong>${esc(entry.name)}</strong><p class="muted">${entry.events} событий · до ${esc(fullDate(entry.expiresAt.slice(0, 10)))}</p></div><button type="button" data-restore aria-label="${localizeUI`Восстановить ${esc(entry.name)}`}">Восстановить</button></li>`;
}

async function restore(dialog: HTMLDialogElement, id: string, button: HTMLButtonElement): Promise<void> {
  button.disabled = true;
  try {
    // Restoring does not mark the window busy: the library takes it as one step.
    await switchGraph(() => bridge().restoreGraph(id), { markBusy: false });
    showOnChart(RESTORED_INTERVAL);
    closeModal();
    render();
    toast(localizeUI("График восстановлен"));
  } catch (error) {
    showError(dialog, error);
    button.disabled = false;
  }
}

async function fillTrash(dialog: HTMLDialogElement): Promise<void> {
  const list = dialog.querySelector<HTMLElement>(".trash-list")!;
  let entries: TrashEntry[];
  try {
    entries = await bridge().trash();
  } catch (error) {
    list.textContent = "";
    showError(dialog, error);
    return;
  }
  if (entries.length === 0) {
    list.innerHTML = localizeUI`<p class="muted">Архив пуст.</p>`;
    return;
  }
  list.innerHTML = `<ul class="trash-entries">${entries.map(entryMarkup).join("")}</ul>`;
  for (const item of list.querySelectorAll<HTMLElement>(".trash-entry")) {
    const button = item.querySelector<HTMLButtonElement>("[data-restore]")!;
    button.addEventListener("click", () => void restore(dialog, item.dataset.id!, button));
  }
  list.querySelector<HTMLButtonElement>("[data-restore]")?.focus();
}

export function trashForm(): void {
  const dialog = modal(
    localizeUI`<p class="modal-eyebrow">АРХИВ</p><h2>Недавно удалённые</h2><p class="modal-description">Восстановление доступно 30 дней после удаления.</p>
<div class="trash-list" aria-live="polite"><p class="muted">Открываю архив…</p></div>
<p class="form-error" role="alert"></p>`,
  );
  void fillTrash(dialog);
}

export function createTrashDialog(): ShellPart<"openTrash"> {
  return { actions: { openTrash: trashForm } };
}
