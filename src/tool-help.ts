// The one floating help tip: a title and a line of text shown while its element is hovered or
// focused.
import { esc } from "./markup.js";
import { localizeUI } from "./i18n.js";

let tip: HTMLElement | null = null;
let owner: Element | null = null;
const GAP = 8;

export function hideHelp(): void {
  tip?.remove();
  tip = null;
  owner = null;
}

function place(element: Element, card: HTMLElement): void {
  const box = element.getBoundingClientRect();
  const width = card.offsetWidth;
  const height = card.offsetHeight;
  const left = Math.min(Math.max(GAP, box.left + box.width / 2 - width / 2), window.innerWidth - width - GAP);
  const below = box.bottom + GAP;
  const top = below + height > window.innerHeight - GAP ? box.top - height - GAP : below;
  card.style.left = `${Math.round(left)}px`;
  card.style.top = `${Math.round(Math.max(GAP, top))}px`;
}

function showHelp(element: Element, title: string, text: string): void {
  hideHelp();
  const card = document.createElement("div");
  card.className = "help-tip";
  card.setAttribute("role", "tooltip");
  card.innerHTML = `<strong>${esc(localizeUI(title))}</strong><span>${esc(localizeUI(text))}</span>`;
  document.body.append(card);
  place(element, card);
  tip = card;
  owner = element;
}

/** Gives element a help tip; the tip follows hover and keyboard focus. */
export function setHelp(element: Element | null, title: string, text: string): void {
  if (!element) return;
  element.setAttribute("aria-description", localizeUI(text));
  const show = () => showHelp(element, title, text);
  const hide = () => {
    if (owner === element) hideHelp();
  };
  element.addEventListener("pointerenter", show);
  element.addEventListener("focus", show);
  element.addEventListener("pointerleave", hide);
  element.addEventListener("blur", hide);
}
