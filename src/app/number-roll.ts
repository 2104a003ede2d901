// A number that rolls from its old text to its new one: for 500 ms the element shows a two-item
// track (old above new when rising, new above old when falling), then the new text stays.
const ROLL_MS = 500;
const MINUS = "\u2212";

function signClass(text: string): string {
  const start = text.trim()[0];
  return start === "+" ? "positive" : start === MINUS || start === "-" ? "negative" : "";
}

function item(text: string): HTMLElement {
  const span = document.createElement("span");
  span.className = `roll-item ${signClass(text)}`;
  span.textContent = text;
  return span;
}

function numberIn(text: string): number {
  return Number(
    text
      .replace(MINUS, "-")
      .replace(/[^\d.,-]/g, "")
      .replace(/\s/g, "")
      .replace(",", "."),
  );
}

/** Rolls the element from `from` to `to`; nothing happens when the texts are equal. */
export function rollNumber(element: HTMLElement, from: string, to: string): void {
  if (from === to || !element.isConnected) return;
  const label = element.getAttribute("aria-label");
  const rising = numberIn(to) >= numberIn(from);
  const track = document.createElement("span");
  track.className = `roll-track ${rising ? "rising" : "falling"}`;
  track.append(...(rising ? [item(from), item(to)] : [item(to), item(from)]));
  element.setAttribute("aria-label", to);
  element.replaceChildren(track);
  setTimeout(() => {
    if (!element.isConnected) return;
    element.textContent = to;
    if (label === null) element.removeAttribute("aria-label");
    else element.setAttribute("aria-label", label);
  }, ROLL_MS);
}
