import { test } from "node:test";
import assert from "node:assert/strict";
import { contrastRatio, inkFor, themeTokens, TOKEN_NAMES, type Appearance } from "../../src/themes.js";

const custom = (colors: Partial<Record<string, string>>, extra: Partial<Appearance> = {}): Appearance =>
  ({
    palette: "custom",
    colors: { accent: "#112233", up: "#00aa00", down: "#aa0000", value: "#0000aa", ...colors },
    ...extra,
  }) as Appearance;

test("tokens for each palette and mode", () => {
  const cases: [string, string, Appearance | undefined, Partial<Record<string, string>>][] = [
    [
      "dark",
      "no appearance → amber",
      undefined,
      { bg: "#101114", accent: "#f7a924", up: "#16c784", value: "#16c784" },
    ],
    [
      "light",
      "no appearance → blue",
      undefined,
      { bg: "#edf0f5", accent: "#3269c4", up: "#087f66", down: "#bc3d58" },
    ],
    [
      "dark",
      "blue",
      { palette: "blue" },
      { accent: "#85b5ff", up: "#16c784", value: "#16c784", surface: "#15161a" },
    ],
    [
      "light",
      "amber",
      { palette: "amber" },
      { accent: "#975500", up: "#087f66", down: "#bc3d58", text: "#202b3e" },
    ],
    ["dark", "green", { palette: "green" }, { accent: "#56d6a0", down: "#f6465d", line: "#303138" }],
    ["light", "green", { palette: "green" }, { accent: "#14754f", surface: "#ffffff" }],
    [
      "dark",
      "graphite",
      { palette: "graphite" },
      { bg: "#141518", surface: "#1a1b1f", grid: "#292b31", accent: "#c5cbd5" },
    ],
    ["light", "graphite", { palette: "graphite" }, { accent: "#48566c", bg: "#edf0f5" }],
    [
      "dark",
      "theme colours on amber",
      { palette: "amber", chartColors: "theme" },
      { up: "#f7a924", value: "#f7a924", down: "#f6465d" },
    ],
    [
      "dark",
      "theme colours on blue",
      { palette: "blue", chartColors: "theme" },
      { up: "#85b5ff", down: "#e695b7" },
    ],
    [
      "light",
      "theme colours on green",
      { palette: "green", chartColors: "theme" },
      { up: "#14754f", down: "#bc3d58" },
    ],
    [
      "dark",
      "custom on graphite",
      custom({}, { basePalette: "graphite" }),
      { surface: "#1a1b1f", accent: "#112233", up: "#00aa00", down: "#aa0000", value: "#0000aa" },
    ],
    [
      "light",
      "custom without base → blue",
      custom({}),
      { bg: "#edf0f5", accent: "#112233", value: "#0000aa" },
    ],
    [
      "dark",
      "custom palette, classic chart",
      custom({}, { chartColors: "classic" }),
      { accent: "#112233", up: "#16c784", down: "#f6465d", value: "#16c784" },
    ],
  ];
  for (const [theme, what, appearance, expected] of cases) {
    const { mode, tokens } = themeTokens({ theme, appearance });
    assert.equal(mode, theme, what);
    assert.deepEqual(Object.keys(tokens).sort(), [...TOKEN_NAMES].sort(), what);
    for (const [name, value] of Object.entries(expected)) {
      assert.equal(tokens[name as keyof typeof tokens], value, `${what}: ${name}`);
    }
  }
});

test("derived tokens: inks and translucent soft colours", () => {
  const dark = themeTokens({ theme: "dark", appearance: { palette: "blue" } }).tokens;
  assert.equal(dark["accent-ink"], "#15161a");
  assert.equal(dark["up-soft"], "#16c78418");
  assert.equal(dark["down-soft"], "#f6465d18");
  const light = themeTokens({ theme: "light" }).tokens;
  assert.equal(light["accent-ink"], "#ffffff");
  assert.equal(light["up-soft"], "#087f6612");
});

test("system theme follows the system preference; unknown themes are dark", () => {
  assert.equal(themeTokens({ theme: "system" }, true).mode, "dark");
  assert.equal(themeTokens({ theme: "system" }, false).mode, "light");
  assert.equal(themeTokens({ theme: "system" }, false).tokens.accent, "#3269c4");
  assert.equal(themeTokens(null).mode, "dark");
});

test("contrast ratio and ink reference values", () => {
  const cases: [string, string, number][] = [
    ["#000000", "#ffffff", 21],
    ["#ffffff", "#ffffff", 1],
    ["#85b5ff", "#15161a", 8.65],
    ["#85b5ff", "#ffffff", 2.09],
    ["#3269c4", "#ffffff", 5.31],
    ["#3269c4", "#15161a", 3.4],
  ];
  for (const [a, b, ratio] of cases) {
    assert.equal(Math.round(contrastRatio(a, b) * 100) / 100, ratio, `${a} / ${b}`);
    assert.equal(contrastRatio(a, b), contrastRatio(b, a));
  }
  assert.equal(inkFor("#85b5ff"), "#15161a");
  assert.equal(inkFor("#3269c4"), "#ffffff");
});

test("a very dark custom accent has poor contrast on the surface and white ink", () => {
  const { tokens } = themeTokens({ theme: "dark", appearance: custom({ accent: "#202020" }) });
  assert.ok(contrastRatio(tokens.accent, tokens.surface) < 3);
  assert.equal(tokens["accent-ink"], "#ffffff");
});
