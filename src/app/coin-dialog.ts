// The coin dialog: the graph's personal mark, edited with the coin editor and its live preview,
// stored through the shell.
import { bindCoinEditor, coinEditor, type Coin } from "../coin.js";
import type { Journal } from "../domain.js";
import { localizeUI } from "../i18n.js";
import { commit } from "./commit.js";
import { esc } from "./format.js";
import { closeModal, modal } from "./modal.js";
import { render } from "./render.js";
import type { ShellPart } from "./screens.js";
import { state } from "./state.js";
import { userMessage } from "../user-message.js";

/** Lays the edited coin over the latest journal, so nothing that landed meanwhile is undone. */
export function withCoin(coin: Coin): (journal: Journal) => Journal {
  return (journal) => {
    journal.settings.coin = structuredClone(coin);
    return journal;
  };
}

function markup(name: string, welcome: boolean): string {
  const head = welcome
    ? localizeUI`<div class="modal-eyebrow">ГРАФИК ГОТОВ</div><h2>Настроим монетку?</h2><p class="modal-description">Твой график уже открыт. Выбери знак сейчас или вернись к нему позже.</p>`
    : localizeUI`<div class="modal-eyebrow">ЛИЧНЫЙ ЗНАК</div><h2>Монетка графика</h2><p class="modal-description">Цвет и символ сохранятся для этого графика.</p>`;
  return (
    head +
    localizeUI`<form id="coin-form" novalidate><input type="hidden" name="name" value="${esc(name)}">${coinEditor()}<p class="form-error" role="alert"></p>
<div class="form-footer"><button type="button" class="ghost-button" data-coin-later>Позже</button><button type="submit" class="primary-button" id="coin-save">Сохранить монетку</button></div></form>`
  );
}

/** The coin dialog; the welcome variant greets a graph that was just made. */
export function coinForm(welcome = false): HTMLDialogElement | null {
  const settings = state.journal?.settings;
  if (!settings) return null;
  const dialog = modal(markup(settings.name, welcome), { enterConfirm: "#coin-save" });
  dialog.classList.add("coin-modal");
  dialog.setAttribute("aria-label", localizeUI(welcome ? "Настроим монетку?" : "Монетка графика"));
  const form = dialog.querySelector<HTMLFormElement>("#coin-form")!;
  const error = form.querySelector<HTMLElement>(".form-error")!;
  const save = form.querySelector<HTMLButtonElement>("#coin-save")!;
  const readCoin = bindCoinEditor(form, settings.coin);
  form.querySelector("[data-coin-later]")?.addEventListener("click", () => closeModal());
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    void (async () => {
      error.textContent = "";
      save.disabled = true;
      try {
        await commit(withCoin(readCoin()));
      } catch (failure) {
        error.textContent = userMessage(failure);
        save.disabled = false;
        return;
      }
      closeModal();
      render();
    })();
  });
  return dialog;
}

export function createCoinDialog(): ShellPart<"openCoinDialog"> {
  return { actions: { openCoinDialog: (welcome?: boolean) => void coinForm(welcome) } };
}
