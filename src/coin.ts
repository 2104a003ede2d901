// The coin mark of a graph: colours, symbols, rims, their validation, the drawing and its editor.
import { esc } from "./markup.js";
import { localizeUI } from "./i18n.js";
import { isHexColor } from "./themes.js";

export const COIN_COLORS: Readonly<Record<string, { label: string; color: string }>> = {
  gold: { label: "Золото", color: "#f5b840" },
  mint: { label: "Мята", color: "#37d6aa" },
  blue: { label: "Синий", color: "#77b9ff" },
  violet: { label: "Фиолетовый", color: "#bd98ff" },
  coral: { label: "Коралл", color: "#ff8c92" },
  red: { label: "Красный", color: "#ff465d" },
  orange: { label: "Апельсин", color: "#ff974f" },
  lime: { label: "Лайм", color: "#b4e55a" },
  cyan: { label: "Бирюза", color: "#50dce6" },
  pink: { label: "Розовый", color: "#f582c3" },
  white: { label: "Белый", color: "#f0f3fa" },
  silver: { label: "Серебро", color: "#c5d0de" },
  teal: { label: "Петроль", color: "#249c94" },
  indigo: { label: "Индиго", color: "#7178ee" },
  copper: { label: "Медь", color: "#d39465" },
};

export const COIN_SYMBOLS: Readonly<Record<string, string>> = {
  initials: "Буквы",
  prism: "Призма",
  link: "Связь",
  strata: "Слои",
  vector: "Вектор",
  nexus: "Узел",
  aperture: "Контур",
  diamond: "Кристалл",
  star: "Звезда",
  mountain: "Горы",
  orbit: "Орбита",
  bolt: "Молния",
  flame: "Пламя",
  crown: "Корона",
  compass: "Компас",
  wave: "Волна",
  sprout: "Росток",
  hex: "Гексагон",
};

export const COIN_RIMS: Readonly<Record<string, string>> = {
  classic: "Двойной ободок",
  solid: "Заливка",
  segments: "Сегменты",
};

export interface Coin {
  color: string;
  symbol: string;
  rim?: string;
  label?: string;
}

function isOwnName(table: object, name: unknown): boolean {
  return typeof name === "string" && Object.hasOwn(table, name);
}

function codePointCount(text: string): number {
  return [...text].length;
}

function isValidCoin(coin: unknown): boolean {
  if (typeof coin !== "object" || coin === null || Array.isArray(coin)) return false;
  const { color, symbol, rim, label } = coin as Record<string, unknown>;
  if (!isOwnName(COIN_COLORS, color) && !isHexColor(color)) return false;
  if (!isOwnName(COIN_SYMBOLS, symbol)) return false;
  if (rim !== undefined && !isOwnName(COIN_RIMS, rim)) return false;
  return label === undefined || (typeof label === "string" && codePointCount(label) <= 5);
}

/** Accepts an absent coin; otherwise fails when any of its rules is broken. */
export function validateCoin(coin: unknown): void {
  if (coin !== undefined && !isValidCoin(coin)) throw new Error(localizeUI("Некорректное оформление монеты"));
}

// ---------------------------------------------------------------------------------------------
// Drawing

const DARK_FACE = "#11151b";
const DEFAULT_COIN: Coin = { color: "gold", symbol: "initials" };

/** Symbols offered first; the rest sit under the earlier-symbols disclosure. */
export const CURRENT_SYMBOLS = ["initials", "prism", "link", "strata", "vector", "nexus", "aperture"];

function starPoints(): string {
  const points: string[] = [];
  for (let i = 0; i < 10; i++) {
    const radius = i % 2 === 0 ? 22 : 9;
    const angle = -Math.PI / 2 + (i * Math.PI) / 5;
    points.push(
      `${(32 + radius * Math.cos(angle)).toFixed(1)},${(33 + radius * Math.sin(angle)).toFixed(1)}`,
    );
  }
  return points.join(" ");
}

function hexagonPoints(radius: number): string {
  const points: string[] = [];
  for (let i = 0; i < 6; i++) {
    const angle = Math.PI / 6 + (i * Math.PI) / 3;
    points.push(
      `${(32 + radius * Math.cos(angle)).toFixed(1)},${(32 + radius * Math.sin(angle)).toFixed(1)}`,
    );
  }
  return points.join(" ");
}

// Outlines are stroked in the symbol colour (set on the group); filled symbols fill with it.
const SYMBOL_MARKUP: Readonly<Record<string, string>> = {
  prism:
    '<g fill="currentColor" stroke="none"><polygon points="32,10 13,42 29,53"/><polygon points="32,10 51,42 35,53" opacity="0.62"/><polygon points="13,42 29,53 35,53 51,42 32,47" opacity="0.34"/></g>',
  link: '<g stroke-width="6" stroke-linecap="round"><path d="M23 33l-6 6a6.4 6.4 0 0 0 9 9l6-6"/><path d="M41 31l6-6a6.4 6.4 0 0 0-9-9l-6 6"/><path d="M26 38l12-12"/></g>',
  strata:
    '<g fill="currentColor" stroke="none"><polygon points="13,22 41,12 51,18 23,28"/><polygon points="13,33 41,23 51,29 23,39" opacity="0.75"/><polygon points="13,44 41,34 51,40 23,50" opacity="0.5"/></g>',
  vector:
    '<g fill="currentColor" stroke="none"><rect x="29" y="10" width="6" height="11" rx="1.5"/><polygon points="11,25 23,25 32,43 41,25 53,25 32,54"/></g>',
  nexus:
    '<g fill="currentColor" stroke="none"><rect x="12" y="12" width="11" height="11" rx="1.5"/><rect x="41" y="12" width="11" height="11" rx="1.5"/><rect x="26.5" y="26.5" width="11" height="11" rx="1.5"/><rect x="12" y="41" width="11" height="11" rx="1.5"/><rect x="41" y="41" width="11" height="11" rx="1.5"/></g>',
  aperture:
    '<g stroke-width="6" stroke-linecap="round"><circle cx="32" cy="32" r="15"/><path d="M32 11v42M11 32h42"/></g>',
  diamond: '<polygon points="32,10 52,32 32,54 12,32"/><path d="M32 10v44M12 32h40"/>',
  star: `<polygon points="${starPoints()}"/>`,
  mountain: '<path d="M10 48l14-24 8 12 8-18 14 30z"/><path d="M19 32.5l5-2.5 4 3M35 29l5-4 5 4"/>',
  orbit:
    '<ellipse cx="32" cy="32" rx="22" ry="10" transform="rotate(-35 32 32)"/><circle cx="32" cy="32" r="5"/>',
  bolt: '<polygon points="37,10 17,36 30,36 26,54 47,26 34,26"/>',
  flame:
    '<path d="M32 54c-9 0-15-6-15-15 0-9 7-13 9-24 6 4 9 10 9 15 2-2 3-5 3-8 6 5 9 11 9 17 0 9-6 15-15 15z"/><path d="M32 50c-3 0-5-2-5-6 0-3 3-5 4-9 3 3 5 6 5 9 0 4-2 6-4 6z"/>',
  crown: '<path d="M14 44l-3-24 11 11 10-17 10 17 11-11-3 24z"/><path d="M14 51h36"/>',
  compass:
    '<circle cx="32" cy="32" r="21"/><polygon points="32,15 37,32 32,49 27,32"/><polygon points="32,15 37,32 27,32" fill="currentColor"/>',
  wave: '<g stroke-linecap="round"><path d="M11 22q5.25-6 10.5 0t10.5 0 10.5 0 10.5 0"/><path d="M11 32q5.25-6 10.5 0t10.5 0 10.5 0 10.5 0"/><path d="M11 42q5.25-6 10.5 0t10.5 0 10.5 0 10.5 0"/></g>',
  sprout:
    '<path d="M32 54V27" stroke-linecap="round"/><path d="M32 38c-10 0-16-6-16-15 10 0 16 6 16 15z"/><path d="M32 31c0-10 6-17 17-17 0 10-6 17-17 17z"/>',
  hex: `<polygon points="${hexagonPoints(22)}"/><polygon points="${hexagonPoints(12)}"/>`,
};

function widthOf(letter: string): number {
  if ("WMШЩЖЮ".includes(letter)) return 1.15;
  if ("IІ1".includes(letter)) return 0.5;
  return 0.86;
}

/** The letters of the initials symbol and the font size that fits them on the coin. */
export function coinLetters(name: string, coin: Partial<Coin> = {}): { letters: string; size: number } {
  const label = coin.label ? coin.label : [...name.trim()].slice(0, 2).join("");
  const letters = [...label.trim()].slice(0, 5).join("").toLocaleUpperCase("ru-RU") || "T";
  const width = [...letters].reduce((sum, letter) => sum + widthOf(letter), 0);
  return { letters, size: Math.min(23, 44 / Math.max(1, width)) };
}

export function coinTint(color: string): string {
  return Object.hasOwn(COIN_COLORS, color) ? COIN_COLORS[color]!.color : color;
}

function symbolMarkup(name: string, coin: Coin): string {
  if (coin.symbol !== "initials") return SYMBOL_MARKUP[coin.symbol] ?? "";
  const { letters, size } = coinLetters(name, coin);
  return `<text x="32" y="33" text-anchor="middle" dominant-baseline="middle" font-family="Georgia, serif" font-weight="700" font-size="${Number(size.toFixed(2))}" fill="currentColor" stroke="none">${esc(letters)}</text>`;
}

/** The coin as SVG markup on a 64 × 64 canvas; an invalid coin raises the coin message. */
export function coinSvg(name: string, coin: Coin = DEFAULT_COIN): string {
  validateCoin(coin);
  const tint = coinTint(coin.color);
  const solid = coin.rim === "solid";
  const face = solid ? tint : DARK_FACE;
  const ink = solid ? DARK_FACE : tint;
  const dash = coin.rim === "segments" ? ' stroke-dasharray="5 4"' : "";
  return (
    `<svg class="coin-svg" viewBox="0 0 64 64" width="64" height="64" aria-hidden="true" focusable="false">` +
    `<circle cx="32" cy="32" r="30" fill="${face}" stroke="${tint}" stroke-width="2"/>` +
    `<circle cx="32" cy="32" r="25" fill="none" stroke="${ink}" stroke-opacity="${solid ? 0.6 : 0.3}" stroke-width="1.5"${dash}/>` +
    `<g color="${ink}" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round">${symbolMarkup(name, coin)}</g>` +
    `</svg>`
  );
}

// ---------------------------------------------------------------------------------------------
// Colour conversions of the editor's sliders

export function hslToHex(hue: number, saturation: number, lightness: number): string {
  const h = (((hue % 360) + 360) % 360) / 360;
  const s = Math.min(100, Math.max(0, saturation)) / 100;
  const l = Math.min(100, Math.max(0, lightness)) / 100;
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const component = (t: number): number => {
    const x = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
    if (x < 1 / 6) return p + (q - p) * 6 * x;
    if (x < 1 / 2) return q;
    if (x < 2 / 3) return p + (q - p) * (2 / 3 - x) * 6;
    return p;
  };
  const channels = s === 0 ? [l, l, l] : [component(h + 1 / 3), component(h), component(h - 1 / 3)];
  return (
    "#" +
    channels
      .map((c) =>
        Math.round(c * 255)
          .toString(16)
          .padStart(2, "0"),
      )
      .join("")
  );
}

export function hexToHsl(hex: string): { h: number; s: number; l: number } {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255) as [number, number, number];
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const d = max - min;
  let h = 0;
  let s = 0;
  if (d !== 0) {
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
  }
  return { h: Math.round(h) % 360, s: Math.round(s * 100), l: Math.round(l * 100) };
}

// ---------------------------------------------------------------------------------------------
// Editor

function choiceButton(kind: string, value: string, label: string, inner: string, extra = ""): string {
  return `<button type="button" class="coin-choice coin-${kind}" data-coin-${kind}="${value}" aria-label="${esc(label)}" title="${esc(label)}" aria-pressed="false"${extra}>${inner}</button>`;
}

function symbolButton(symbol: string): string {
  const label = localizeUI(COIN_SYMBOLS[symbol] ?? symbol);
  const preview = coinSvg("Aa", { color: "silver", symbol });
  return choiceButton("symbol", symbol, label, preview);
}

/** The editor's markup; bindCoinEditor brings it to life. */
export function coinEditor(): string {
  const colors = Object.entries(COIN_COLORS)
    .map(([name, { label, color }]) =>
      choiceButton("color", name, localizeUI(label), "", ` style="--coin-swatch:${color}"`),
    )
    .join("");
  const older = Object.keys(COIN_SYMBOLS).filter((symbol) => !CURRENT_SYMBOLS.includes(symbol));
  const rims = Object.entries(COIN_RIMS)
    .map(([rim, label]) => choiceButton("rim", rim, localizeUI(label), esc(localizeUI(label))))
    .join("");
  return localizeUI`<fieldset class="coin-editor"><legend>Монетка графика</legend>
<div class="coin-preview" aria-hidden="true"></div>
<div class="coin-colors" role="group" aria-label="Цвет">${colors}<button type="button" class="coin-choice coin-custom-toggle" data-coin-custom aria-label="Свой цвет" title="Настроить цвет" aria-pressed="false">+</button></div>
<div class="coin-custom" hidden><span class="coin-custom-swatch"></span><span>Свой цвет</span> <output class="coin-custom-value"></output>
<label>Оттенок <input type="range" min="0" max="359" data-coin-hsl="h"></label>
<label>Насыщенность <input type="range" min="0" max="100" data-coin-hsl="s"></label>
<label>Светлота <input type="range" min="0" max="100" data-coin-hsl="l"></label>
<label>HEX <input type="text" class="coin-hex" placeholder="#AABBCC" maxlength="7" spellcheck="false"></label></div>
<div class="coin-symbols" role="group" aria-label="Символ">${CURRENT_SYMBOLS.map(symbolButton).join("")}</div>
<details class="coin-older"><summary>Прежние символы</summary><div class="coin-symbols">${older.map(symbolButton).join("")}</div></details>
<div class="coin-rims" role="group" aria-label="Ободок">${rims}</div>
<label class="coin-label-field">Свои буквы · от 1 до 5 <input type="text" class="coin-label" placeholder="Из названия графика" autocomplete="off"></label>
<p class="coin-note">Личный знак графика.</p></fieldset>`;
}

interface EditedCoin {
  color: string;
  symbol: string;
  rim: string;
  label: string;
}

function firstCodePoints(text: string, count: number): string {
  return [...text].slice(0, count).join("");
}

/** Binds the editor inside container; the returned operation reads the edited coin. */
export function bindCoinEditor(container: HTMLElement, coin?: Partial<Coin> | null): () => EditedCoin {
  const edited: EditedCoin = {
    color: "gold",
    symbol: "initials",
    rim: "classic",
    label: "",
    ...(coin ?? {}),
  };
  const find = <T extends Element>(selector: string) => container.querySelector<T>(selector);
  const nameField = find<HTMLInputElement>('input[name="name"]');
  const labelField = find<HTMLInputElement>(".coin-label");
  const hexField = find<HTMLInputElement>(".coin-hex");
  const sliders = [...container.querySelectorAll<HTMLInputElement>("[data-coin-hsl]")];
  const isCustom = () => edited.color.startsWith("#");

  const repaint = () => {
    const tint = coinTint(edited.color);
    const custom = isCustom();
    const panel = find<HTMLElement>(".coin-custom");
    if (panel) panel.hidden = !custom;
    find<HTMLElement>("[data-coin-custom]")?.setAttribute("aria-pressed", String(custom));
    if (labelField) {
      labelField.disabled = edited.symbol !== "initials";
      labelField.value = edited.label;
    }
    const hsl = hexToHsl(tint);
    for (const slider of sliders) slider.value = String(hsl[slider.dataset.coinHsl as "h" | "s" | "l"]);
    const swatch = find<HTMLElement>(".coin-custom-swatch");
    if (swatch) swatch.style.background = tint;
    const value = find<HTMLElement>(".coin-custom-value");
    if (value) value.textContent = tint.toUpperCase();
    if (hexField && document.activeElement !== hexField) hexField.value = custom ? edited.color : "";
    for (const [kind, current] of [
      ["color", edited.color],
      ["symbol", edited.symbol],
      ["rim", edited.rim],
    ] as const) {
      for (const button of container.querySelectorAll<HTMLElement>(`[data-coin-${kind}]`)) {
        button.setAttribute("aria-pressed", String(button.getAttribute(`data-coin-${kind}`) === current));
      }
    }
    const preview = find<HTMLElement>(".coin-preview");
    if (preview) preview.innerHTML = coinSvg(nameField?.value ?? container.dataset.name ?? "", edited);
  };

  container.addEventListener("click", (event) => {
    const button = (event.target as Element).closest<HTMLElement>("button");
    if (!button || !container.contains(button)) return;
    const { coinColor, coinSymbol, coinRim } = button.dataset;
    if (coinColor) edited.color = coinColor;
    else if (coinSymbol) edited.symbol = coinSymbol;
    else if (coinRim) edited.rim = coinRim;
    else if (button.hasAttribute("data-coin-custom")) edited.color = coinTint(edited.color).toLowerCase();
    else return;
    repaint();
    // The hue slider can take focus only once the custom panel is shown.
    if (button.hasAttribute("data-coin-custom")) sliders[0]?.focus();
  });
  container.addEventListener("input", (event) => {
    const target = event.target as HTMLInputElement;
    if (target.dataset.coinHsl) {
      const [h, s, l] = sliders.map((slider) => Number(slider.value)) as [number, number, number];
      edited.color = hslToHex(h, s, l);
    } else if (target === hexField) {
      if (!isHexColor(target.value)) return;
      edited.color = target.value.toLowerCase();
    } else if (target === labelField) {
      edited.label = firstCodePoints(target.value, 5);
    } else if (target !== nameField) return;
    repaint();
  });
  repaint();
  return () => ({ ...edited });
}
