// The one modal dialog: a close button, the content, Enter for the confirming button, and a
// backdrop that closes only on a press and a release both outside the dialog.
import { localizeUI } from "../i18n.js";
import { clearFocus } from "./focus.js";
import { icon } from "./icons.js";

export interface ModalOptions {
  explicitClose?: boolean;
  enterConfirm?: string | null;
}

function modalRoot(): HTMLElement {
  return document.getElementById("modal-root") ?? document.body;
}

export function openDialog(): HTMLDialogElement | null {
  return modalRoot().querySelector<HTMLDialogElement>("dialog.modal[open]");
}

const returnFocusOf = new WeakMap<HTMLDialogElement, HTMLElement | null>();

// Runs at once from closeModal and again from the close event, which arrives a task later; only
// the first run acts, so a dialog opened in between keeps its place and its focus.
function dismiss(dialog: HTMLDialogElement): void {
  if (!dialog.isConnected) return;
  dialog.remove();
  returnFocusOf.get(dialog)?.focus();
}

export function closeModal(): void {
  const dialog = openDialog();
  if (!dialog) return;
  dialog.close();
  dismiss(dialog);
}

function outside(dialog: HTMLElement, event: MouseEvent): boolean {
  const box = dialog.getBoundingClientRect();
  return (
    event.clientX < box.left ||
    event.clientX > box.right ||
    event.clientY < box.top ||
    event.clientY > box.bottom
  );
}

// Enter belongs to the field where it writes a line or to the control that has focus.
function enterStaysWithTarget(target: EventTarget | null, confirm: HTMLElement): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.closest("textarea, [contenteditable]:not([contenteditable='false'])")) return true;
  return target !== confirm && target.matches("button, a[href], summary, select");
}

function bindEnterConfirm(dialog: HTMLDialogElement, confirm: HTMLButtonElement): void {
  confirm.setAttribute("aria-keyshortcuts", "Enter");
  confirm.title = localizeUI("Enter — подтвердить");
  dialog.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || enterStaysWithTarget(event.target, confirm)) return;
    event.preventDefault();
    if (event.repeat || event.isComposing || event.ctrlKey || event.metaKey || event.altKey) return;
    if (confirm.disabled) return;
    confirm.click();
  });
}

const FIELDS = "input:not([type='hidden']), select, textarea";

// The close button comes first in the dialog, so the browser would give it the focus and Enter
// would close instead of confirm. Focus goes to a marked control, else the first field, else the
// confirming button; the close button stays one Shift+Tab away.
function focusFirstControl(dialog: HTMLDialogElement, confirm: HTMLElement | null): void {
  const candidates = [dialog.querySelector("[autofocus]"), ...dialog.querySelectorAll(FIELDS), confirm];
  for (const control of candidates) {
    if (!(control instanceof HTMLElement)) continue;
    control.focus();
    if (document.activeElement === control) return;
  }
}

function bindBackdrop(dialog: HTMLDialogElement): void {
  let pressedOutside = false;
  dialog.addEventListener("pointerdown", (event) => {
    pressedOutside = event.target === dialog && outside(dialog, event);
  });
  dialog.addEventListener("click", (event) => {
    const releasedOutside = event.target === dialog && outside(dialog, event);
    if (pressedOutside && releasedOutside) dialog.close();
    pressedOutside = false;
  });
}

/** Opens content in the one modal dialog and returns the dialog element. */
export function modal(content: string, { explicitClose = false, enterConfirm = null }: ModalOptions = {}) {
  clearFocus();
  closeModal();
  const dialog = document.createElement("dialog");
  returnFocusOf.set(dialog, document.activeElement instanceof HTMLElement ? document.activeElement : null);
  dialog.className = "modal";
  dialog.innerHTML =
    localizeUI`<button type="button" class="icon-button modal-close" aria-label="Закрыть">${icon("close", 18)}</button>` +
    content;
  modalRoot().append(dialog);
  dialog.querySelector(".modal-close")?.addEventListener("click", () => dialog.close());
  const confirm = enterConfirm ? dialog.querySelector<HTMLButtonElement>(enterConfirm) : null;
  if (confirm) bindEnterConfirm(dialog, confirm);
  if (explicitClose) {
    // Both: a repeated Escape may skip the cancel event and close the dialog directly.
    dialog.addEventListener("cancel", (event) => event.preventDefault());
    dialog.addEventListener("keydown", (event) => {
      if (event.key === "Escape") event.preventDefault();
    });
  } else bindBackdrop(dialog);
  dialog.addEventListener("close", () => dismiss(dialog));
  dialog.showModal();
  focusFirstControl(dialog, confirm);
  return dialog;
}
