// The program's mark: three candles on a dark rounded square (the same drawing as assets/icon.svg).
const CANDLES: readonly [number, string, [number, number], [number, number]][] = [
  [62, "#20e0a5", [121, 208], [137, 186]],
  [128, "#ff5373", [91, 169], [107, 150]],
  [194, "#20e0a5", [42, 133], [59, 111]],
];

export function logoSvg(size = 28): string {
  const candles = CANDLES.map(
    ([x, color, [wickTop, wickBottom], [bodyTop, bodyBottom]]) =>
      `<line x1="${x}" y1="${wickTop}" x2="${x}" y2="${wickBottom}" stroke="${color}" stroke-width="9" stroke-linecap="round"/>` +
      `<rect x="${x - 19}" y="${bodyTop}" width="38" height="${bodyBottom - bodyTop}" rx="4" fill="${color}"/>`,
  ).join("");
  return `<svg class="logo-svg" width="${size}" height="${size}" viewBox="0 0 256 256" aria-hidden="true" focusable="false"><rect x="2" y="2" width="252" height="252" rx="58" fill="#0b0c0f" stroke="#30353e" stroke-width="4"/>${candles}</svg>`;
}
