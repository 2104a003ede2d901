// The coin mark of a graph: colours, symbols, rims and their validation.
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
  let count = 0;
  for (const _ of text) count++;
  return count;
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
