// Bundles the interface into dist/: one ES module, the page skeleton, style sheets and assets.
import { build } from "esbuild";
import { cpSync, existsSync, mkdirSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { releaseHistory } from "./changelog.mjs";

const root = new URL("..", import.meta.url).pathname;
const out = join(root, "dist");
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

await build({
  define: {
    KIVO_RELEASE_HISTORY: JSON.stringify(
      releaseHistory(root).map(({ version, notes }) => ({ version, notes })),
    ),
  },
  entryPoints: [join(root, "src/app/index.ts")],
  bundle: true,
  format: "esm",
  target: "es2022",
  minify: process.env.KIVO_MINIFY !== "0",
  outfile: join(out, "app.js"),
  logLevel: "warning",
});

// The host's channel as the Linux window injects it: a script of its own, run before the page's.
await build({
  entryPoints: [join(root, "src/host-channel/linux.ts")],
  bundle: true,
  format: "iife",
  target: "es2022",
  minify: process.env.KIVO_MINIFY !== "0",
  outfile: join(out, "host-channel-linux.js"),
  logLevel: "warning",
});

// The one page skeleton; the catalog check reads the same file.
cpSync(join(root, "src/index.html"), join(out, "index.html"));
for (const name of readdirSync(join(root, "src"))) {
  if (name.endsWith(".css")) cpSync(join(root, "src", name), join(out, name));
}
if (existsSync(join(root, "assets"))) cpSync(join(root, "assets"), join(out, "assets"), { recursive: true });

// The interface font travels with the program: regular and italic subsets and their licence.
const fontPackage = join(root, "node_modules/@fontsource/cascadia-code");
const fonts = join(out, "assets/fonts");
mkdirSync(fonts, { recursive: true });
cpSync(join(fontPackage, "LICENSE"), join(fonts, "LICENSE"));
for (const subset of ["latin", "latin-ext", "cyrillic", "cyrillic-ext", "symbols2"]) {
  for (const style of ["normal", "italic"]) {
    const name = `cascadia-code-${subset}-400-${style}.woff2`;
    cpSync(join(fontPackage, "files", name), join(fonts, name));
  }
}
