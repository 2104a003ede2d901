// Bundles the interface into dist/: one ES module, the page skeleton, style sheets and assets.
import { build } from "esbuild";
import { cpSync, existsSync, mkdirSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";

const root = new URL("..", import.meta.url).pathname;
const out = join(root, "dist");
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

await build({
  entryPoints: [join(root, "src/app/index.ts")],
  bundle: true,
  format: "esm",
  target: "es2022",
  minify: process.env.KIVO_MINIFY !== "0",
  outfile: join(out, "app.js"),
  logLevel: "warning",
});

cpSync(join(root, "index.html"), join(out, "index.html"));
for (const name of readdirSync(join(root, "src"))) {
  if (name.endsWith(".css")) cpSync(join(root, "src", name), join(out, name));
}
if (existsSync(join(root, "assets"))) cpSync(join(root, "assets"), join(out, "assets"), { recursive: true });
