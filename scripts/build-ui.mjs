// Bundles the interface into dist/: one ES module, the page skeleton, style sheets and assets.
import { build } from "esbuild";
import { cpSync, existsSync, mkdirSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { releaseHistory } from "./changelog.mjs";

const root = new URL("..", import.meta.url).pathname;
const out = join(root, "dist");
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

/** One bundle of `entry` into dist/`file`; the interface and the host's channel share these options. */
function bundle(entry, file, options) {
  return build({
    entryPoints: [join(root, entry)],
    bundle: true,
    target: "es2022",
    minify: process.env.KIVO_MINIFY !== "0",
    outfile: join(out, file),
    logLevel: "warning",
    ...options,
  });
}

await bundle("src/app/index.ts", "app.js", {
  format: "esm",
  define: {
    KIVO_RELEASE_HISTORY: JSON.stringify(
      releaseHistory(root).map(({ version, notes }) => ({ version, notes })),
    ),
  },
});

// The host's channel as the Linux window injects it: a script of its own, run before the page's.
await bundle("src/host-channel/linux.ts", "host-channel-linux.js", { format: "iife" });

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
