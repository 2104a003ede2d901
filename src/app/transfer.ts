// Journal files: the import with its confirmation, the export and the backups folder. Inside the
// program the host's system dialogs choose the file; in a browser, its file chooser and download.
import { calculate, localDate, type Journal } from "../domain.js";
import { localizeUI } from "../i18n.js";
import { importTarget, type ImportTarget } from "../import-target.js";
import { commit } from "./commit.js";
import { esc } from "./format.js";
import { bridge } from "./graph-view.js";
import { closeModal, modal } from "./modal.js";
import { render } from "./render.js";
import type { ShellPart } from "./screens.js";
import { chartView, state } from "./state.js";
import { toast } from "./toast.js";
import { userMessage } from "../user-message.js";

const DEMO_REFUSAL = "Демонстрация · записи не сохраняются";

/** The sentence that names the graph the import replaces, with what happens to the others. */
function replacementText(target: ImportTarget): string {
  const quoted = (name: string) => `«${esc(name)}»`;
  switch (target.kind) {
    case "current":
      return localizeUI`Этот дневник заменит текущий график ${quoted(target.name)}. Его предыдущее состояние будет сохранено в резервной копии.`;
    case "stored":
      return localizeUI`У файла тот же источник, что у графика ${quoted(target.name)}: дневник заменит его и откроется. Текущий график ${quoted(target.current ?? "")} не изменится и останется в списке.`;
    case "trashed":
      return localizeUI`Дневник вернёт из архива график ${quoted(target.name)} со своим содержимым. Удалённая версия будет сохранена в резервной копии.`;
    case "new":
      return target.current === null
        ? localizeUI("Дневник станет твоим графиком.")
        : localizeUI`Дневник откроется вместо текущего графика ${quoted(target.current)}, который останется в списке. Его состояние будет сохранено в резервной копии.`;
  }
}

function confirmationMarkup(journal: Journal, target: ImportTarget): string {
  const days = calculate(journal).filter((candle) => candle.recorded).length;
  const events = journal.events.filter((event) => event.deletedAt === null).length;
  return localizeUI`<p class="modal-eyebrow">ФАЙЛ ПРОВЕРЕН</p><h2>Восстановить дневник?</h2>
<p><strong>${esc(journal.settings.name)}</strong></p><p class="muted">${days} дней · ${events} событий</p>
<p class="modal-description import-target">${replacementText(target)}</p>
<div class="form-footer"><button type="button" id="cancel-import">Отмена</button><button type="button" id="confirm-import" class="primary-button">Восстановить</button></div>`;
}

async function applyImport(): Promise<void> {
  const pending = state.pendingImport;
  if (!pending) return;
  try {
    await commit(pending, { replace: true });
    state.selected = localDate();
    chartView.showDate(state.selected);
    render();
    toast(localizeUI("Дневник восстановлен"));
  } catch (error) {
    toast(error);
  } finally {
    state.pendingImport = null;
    closeModal();
  }
}

async function targetOf(journal: Journal): Promise<ImportTarget> {
  const [graphs, trash] = await Promise.all([bridge().graphs(), bridge().trash()]);
  return importTarget(journal.id, graphs, trash);
}

export async function importFile(): Promise<void> {
  if (state.demo) return toast(DEMO_REFUSAL);
  let journal: Journal | null;
  let target: ImportTarget;
  try {
    journal = await bridge().import();
    if (!journal) return;
    // Nothing is offered without knowing which graph the file would replace.
    target = await targetOf(journal);
  } catch (error) {
    return toast(localizeUI("Импорт отменён: ") + userMessage(error));
  }
  state.pendingImport = journal;
  const dialog = modal(confirmationMarkup(journal, target), { enterConfirm: "#confirm-import" });
  dialog.addEventListener("close", () => (state.pendingImport = null));
  dialog.querySelector("#cancel-import")?.addEventListener("click", () => closeModal());
  dialog.querySelector<HTMLButtonElement>("#confirm-import")?.addEventListener("click", (event) => {
    (event.currentTarget as HTMLButtonElement).disabled = true;
    void applyImport();
  });
}

export async function exportJournal(): Promise<void> {
  if (state.demo) return toast(DEMO_REFUSAL);
  try {
    if ((await bridge().export()) === true) toast(localizeUI("Дневник экспортирован"));
  } catch (error) {
    toast(localizeUI("Не удалось экспортировать: ") + userMessage(error));
  }
}

export async function openBackups(): Promise<void> {
  if (state.demo) return toast(DEMO_REFUSAL);
  try {
    const answer = await bridge().backups();
    if (typeof answer === "string" && answer) toast(answer);
  } catch (error) {
    toast(error);
  }
}

export function createTransfer(): ShellPart<"importJournal" | "exportJournal" | "openBackups"> {
  return {
    actions: {
      importJournal: () => void importFile(),
      exportJournal: () => void exportJournal(),
      openBackups: () => void openBackups(),
    },
  };
}
