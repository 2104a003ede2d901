// The one floating help tip: a title and a line of text shown while its element is hovered or
// focused. Tips of the chart rail open to the right of their button, others above or below.
import { esc } from "./markup.js";
import { localizeUI } from "./i18n.js";

const TIP_ID = "tool-tip";
const EDGE = 8;
const RAIL_GAP = 12;
const GAP = 10;

interface HelpText {
  title: string;
  text: string;
}

const texts = new WeakMap<Element, HelpText>();
let tip: HTMLElement | null = null;
let owner: Element | null = null;
let lastPointer: { x: number; y: number } | null = null;
let documentBound = false;

export function hideHelp(): void {
  owner?.removeAttribute("aria-describedby");
  tip?.remove();
  tip = null;
  owner = null;
}

/** Where a tip of the given size goes beside its element, kept 8 units inside the window. */
export function tipPosition(
  box: { left: number; top: number; right: number; bottom: number; width: number },
  size: { width: number; height: number },
  inRail: boolean,
  windowSize: { width: number; height: number },
): { left: number; top: number } {
  let left: number;
  let top: number;
  if (inRail) {
    left = box.right + RAIL_GAP;
    top = box.top;
  } else {
    left = box.left + box.width / 2 - size.width / 2;
    top = box.top - GAP - size.height;
    if (top < EDGE) top = box.bottom + GAP;
  }
  const clamp = (value: number, room: number) => Math.min(Math.max(EDGE, value), Math.max(EDGE, room - EDGE));
  return {
    left: clamp(left, windowSize.width - size.width),
    top: clamp(top, windowSize.height - size.height),
  };
}

function place(element: Element, card: HTMLElement): void {
  const position = tipPosition(
    element.getBoundingClientRect(),
    { width: card.offsetWidth, height: card.offsetHeight },
    element.closest(".chart-rail") !== null,
    { width: window.innerWidth, height: window.innerHeight },
  );
  card.style.left = `${Math.round(position.left)}px`;
  card.style.top = `${Math.round(position.top)}px`;
}

function showHelp(element: Element): void {
  const help = texts.get(element);
  if (!help || owner === element) return;
  hideHelp();
  const card = document.createElement("div");
  card.id = TIP_ID;
  card.className = "tool-tip";
  card.setAttribute("role", "tooltip");
  card.innerHTML = `<strong>${esc(help.title)}</strong><span>${esc(help.text)}</span>`;
  document.body.append(card);
  place(element, card);
  element.setAttribute("aria-describedby", TIP_ID);
  tip = card;
  owner = element;
}

function bindDocument(): void {
  if (documentBound) return;
  documentBound = true;
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") hideHelp();
  });
  document.addEventListener("pointerdown", hideHelp, true);
  document.addEventListener("pointermove", followPointer, true);
  window.addEventListener("resize", hideHelp);
  document.addEventListener(
    "scroll",
    () => {
      if (!tip) return;
      const under = lastPointer ? document.elementFromPoint(lastPointer.x, lastPointer.y) : null;
      const next = under ? [...ancestors(under)].find((element) => texts.has(element)) : undefined;
      hideHelp();
      if (next) showHelp(next);
    },
    true,
  );
}

/**
 * A tip goes once the pointer moves over something else, whether the pointer or the keyboard focus
 * opened it: a button rebuilt under a still pointer (a click re-renders it and gives it the focus)
 * may never see a pointerleave in WebKitGTK, and its tip would stay over the chart.
 */
function followPointer(event: PointerEvent): void {
  lastPointer = { x: event.clientX, y: event.clientY };
  if (owner && event.target instanceof Node && !owner.contains(event.target)) hideHelp();
}

function* ancestors(element: Element): Generator<Element> {
  for (let at: Element | null = element; at; at = at.parentElement) yield at;
}

/** Gives element a help tip; its title becomes its accessible label. A missing element is ignored. */
export function setHelp(element: Element | null, title: string, text: string): void {
  if (!element) return;
  bindDocument();
  const localized = { title: localizeUI(title), text: localizeUI(text) };
  const fresh = !texts.has(element);
  texts.set(element, localized);
  element.removeAttribute("title");
  // A control whose visible words are not in the title keeps them as its name (the tip describes it).
  const visible = element.textContent?.trim() ?? "";
  if (!/\p{L}/u.test(visible) || localized.title.includes(visible))
    element.setAttribute("aria-label", localized.title);
  if (owner === element && tip) {
    tip.innerHTML = `<strong>${esc(localized.title)}</strong><span>${esc(localized.text)}</span>`;
  }
  if (!fresh) return;
  element.addEventListener("pointerenter", () => showHelp(element));
  element.addEventListener("pointermove", () => showHelp(element));
  element.addEventListener("focus", () => showHelp(element));
  const hide = () => {
    if (owner === element) hideHelp();
  };
  element.addEventListener("pointerleave", hide);
  element.addEventListener("blur", hide);
}
