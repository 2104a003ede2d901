// The signed amount of an event: its text rules, its parsing and the field with its sign buttons.
// The chosen sign is part of the field's state and is always written in its text, so reading the
// text never guesses a sign: whatever is typed after "−" stays negative until the sign changes.
import { localizeUI } from "./i18n.js";

export type Sign = 1 | -1;

export type ParsedAmount = { ok: true; value: number; sign: Sign } | { ok: false; error: string };

export const MAX_AMOUNT = 10_000_000;
const AMOUNT_SHAPE = /^[+-]?(?:\d+(?:\.\d{0,2})?|\.\d{1,2})$/;
// What the field accepts while typing: a sign, digits, one separator and at most two decimals.
const TYPING_SHAPE = /^[+\-\u2212]?\d*(?:[.,]\d{0,2})?$/;
const AMOUNT_CHARACTERS = /^[\d+\-\u2212.,]*$/;

function normalised(text: string): string {
  return text.trim().replaceAll("\u2212", "-").replace(",", ".");
}

/** The value and sign of an amount text; a text without a sign takes the given one. */
export function parseSignedInput(text: string, sign: Sign = 1): ParsedAmount {
  const plain = normalised(text);
  if (!AMOUNT_SHAPE.test(plain)) {
    return { ok: false, error: localizeUI("Введи число: не более двух знаков после запятой.") };
  }
  const magnitude = Math.abs(Number(plain.replace(/^[+-]/, "")));
  if (!Number.isFinite(magnitude) || magnitude > MAX_AMOUNT) {
    return { ok: false, error: localizeUI("Максимальный вес события — 10 000 000.") };
  }
  if (magnitude === 0) return { ok: true, value: 0, sign: 1 };
  const chosen: Sign = plain.startsWith("-") ? -1 : plain.startsWith("+") ? 1 : sign;
  return { ok: true, value: chosen * magnitude, sign: chosen };
}

/** Whether a text may stand in the field while it is being typed. */
export function acceptsTyping(text: string): boolean {
  return TYPING_SHAPE.test(text);
}

/** Whether a text holds only characters an amount is made of. */
export function isAmountText(text: string): boolean {
  return AMOUNT_CHARACTERS.test(text);
}

/** A minus at the start keeps the "−" sign shown, also on the way to typing −0.2. */
export function shownSign(text: string): Sign {
  const start = text.trim()[0];
  return start === "-" || start === "\u2212" ? -1 : 1;
}

/** The text after a sign button: the magnitude with that sign, or only the sign when unreadable. */
export function withSign(text: string, sign: Sign): string {
  const parsed = parseSignedInput(text);
  if (!parsed.ok) return sign < 0 ? "-" : "";
  const magnitude = String(Math.abs(parsed.value));
  return sign < 0 ? `-${magnitude}` : magnitude;
}

function leadingSign(text: string): Sign | null {
  const start = text.trim()[0];
  if (start === "-" || start === "\u2212") return -1;
  return start === "+" ? 1 : null;
}

/**
 * The text and sign after an edit of the field: a sign typed or pasted with the amount wins;
 * deleting the sign in front of the amount makes it plus; otherwise the chosen sign stays and is
 * written in front of the new text (typing, pasting or retyping over a selection).
 */
export function signedEdit(
  previous: string,
  text: string,
  sign: Sign,
  deleted: boolean,
): { text: string; sign: Sign } {
  const typed = leadingSign(text);
  if (typed !== null) return { text, sign: typed };
  if (deleted && leadingSign(previous) !== null && previous.trim().slice(1) === text.trim()) {
    return { text, sign: 1 };
  }
  return { text: sign < 0 && text !== "" ? `-${text}` : text, sign };
}

/** The text after ArrowUp (+1) or ArrowDown (−1), rounded to hundredths; unreadable stays. */
export function steppedAmount(text: string, step: 1 | -1): string {
  const parsed = parseSignedInput(text);
  if (!parsed.ok) return text;
  return String(Math.round((parsed.value + step) * 100) / 100);
}

/** The field's first text: a stored amount written through a number, so 5.0 reads 5. */
export function initialAmountText(value: number): string {
  return String(Number(value));
}

export interface SignedInput {
  /** The amount as typed, or the parse error raised. */
  read(): number;
}

/**
 * Binds the form's `delta` field and its sign buttons ([data-sign]). Text that cannot be part of an
 * amount goes to `onInvalidText` (the dialog appends it to the description) instead of the field.
 */
export function bindSignedInput(form: HTMLFormElement, onInvalidText?: (text: string) => void): SignedInput {
  const field = form.elements.namedItem("delta") as HTMLInputElement;
  const buttons = [...form.querySelectorAll<HTMLButtonElement>("[data-sign]")];
  let accepted = field.value;
  let sign = shownSign(field.value);

  const paintSign = (): void => {
    for (const button of buttons)
      button.setAttribute("aria-pressed", String(Number(button.dataset.sign) === sign));
  };
  const write = (text: string, chosen: Sign): void => {
    field.value = text;
    accepted = text;
    sign = chosen;
    paintSign();
    field.dispatchEvent(new Event("input", { bubbles: true }));
  };

  field.addEventListener("beforeinput", (event) => {
    const data = event.data ?? event.dataTransfer?.getData("text/plain") ?? null;
    if (!event.inputType.startsWith("insert") || data === null) return;
    const start = field.selectionStart ?? field.value.length;
    const end = field.selectionEnd ?? start;
    const candidate = field.value.slice(0, start) + data + field.value.slice(end);
    if (acceptsTyping(candidate)) return;
    event.preventDefault();
    // A digit too many is only refused; words and pasted text belong to the description.
    if (!isAmountText(data) || event.inputType !== "insertText") onInvalidText?.(data);
  });
  field.addEventListener("input", (event) => {
    if (!acceptsTyping(field.value)) {
      field.value = accepted;
      return;
    }
    const deleted = event instanceof InputEvent && event.inputType.startsWith("delete");
    const edit = signedEdit(accepted, field.value, sign, deleted);
    if (edit.text !== field.value) {
      const caret = (field.selectionStart ?? field.value.length) + edit.text.length - field.value.length;
      field.value = edit.text;
      field.setSelectionRange(caret, caret);
    }
    accepted = edit.text;
    sign = edit.sign;
    paintSign();
  });
  field.addEventListener("keydown", (event) => {
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    event.preventDefault();
    const stepped = steppedAmount(field.value, event.key === "ArrowUp" ? 1 : -1);
    // A step across zero changes the sign; a step onto zero keeps the chosen one ("-0").
    const value = parseSignedInput(stepped);
    const chosen: Sign = value.ok && value.value !== 0 ? value.sign : sign;
    write(signedEdit(accepted, stepped, chosen, false).text, chosen);
  });
  for (const button of buttons) {
    button.addEventListener("click", () => {
      const chosen = Number(button.dataset.sign) as Sign;
      write(withSign(field.value, chosen), chosen);
    });
  }
  paintSign();
  return {
    read() {
      const parsed = parseSignedInput(field.value);
      if (!parsed.ok) throw new Error(parsed.error);
      return parsed.value;
    },
  };
}
