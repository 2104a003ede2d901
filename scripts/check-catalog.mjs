// Every Russian fragment the interface sources can show must have its English text in the catalog.
// Reads string literals and the static parts of template literals of src/ and desktop/, cuts them into
// fragments the way the interface's localisation does (the host's messages only count as uses), and fails naming each file and fragment the catalog
// lacks. Catalog keys that no source uses are listed for cleaning. Needs the compiled build/ts.
import { readFileSync, readdirSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";

const root = new URL("..", import.meta.url).pathname;
const { default: catalog } = await import(join(root, "build/ts/src/locale-en.js"));
const { interfaceFragments } = await import(join(root, "build/ts/src/i18n.js"));
const { ENGLISH_RELEASE_NOTES } = await import(join(root, "build/ts/src/release-notes-en.js"));

// Texts that are Russian on purpose and never translated: the fixed language option, and the letters the
// coin and the search fold with Russian rules.
const untranslated = new Set(JSON.parse(readFileSync(join(root, "scripts/untranslated.json"), "utf8")));

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.ts$/.test(entry.name) && !/locale-en\.ts$/.test(entry.name) ? [path] : [];
  });
}

// Object keys written as bare words (such as the example categories) are shown as texts too.
function isPropertyName(node) {
  return ts.isIdentifier(node) && ts.isPropertyAssignment(node.parent) && node.parent.name === node;
}

function literalTexts(file) {
  const source = ts.createSourceFile(file, readFileSync(file, "utf8"), ts.ScriptTarget.Latest, true);
  const texts = [];
  const visit = (node) => {
    if (
      ts.isStringLiteral(node) ||
      ts.isNoSubstitutionTemplateLiteral(node) ||
      ts.isTemplateHead(node) ||
      ts.isTemplateMiddle(node) ||
      ts.isTemplateTail(node) ||
      isPropertyName(node)
    ) {
      const { line } = source.getLineAndCharacterOfPosition(node.getStart(source));
      texts.push({ text: node.text, line: line + 1 });
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return texts;
}

function htmlTexts(file) {
  return readFileSync(file, "utf8")
    .split("\n")
    .map((text, index) => ({ text, line: index + 1 }));
}

// The host's messages reach the page as they are and are translated there; their keys count as used.
function hostTexts(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return hostTexts(path);
    if (!/\.(cpp|h)$/.test(entry.name)) return [];
    // Adjacent literals are one text; a message's fixed parts are joined to the rest by ": ".
    const source = readFileSync(path, "utf8").replace(/"\s*\n\s*"/g, "");
    return [...source.matchAll(/"((?:[^"\\\n]|\\.)*)"/g)].flatMap((match) => [
      match[1],
      ...match[1].split(/:\s*/),
    ]);
  });
}

const keys = new Set(Object.keys(catalog));
const used = new Set();
const missing = [];
const files = [...sourceFiles(join(root, "src")), ...sourceFiles(join(root, "desktop"))];
const texts = [
  ...files.map((file) => [file, literalTexts(file)]),
  [join(root, "src/index.html"), htmlTexts(join(root, "src/index.html"))],
];
for (const [file, list] of texts) {
  for (const { text, line } of list) {
    for (const fragment of text.match(interfaceFragments) ?? []) {
      const key = fragment.trimEnd();
      if (untranslated.has(key)) continue;
      if (keys.has(key)) used.add(key);
      else missing.push(`${relative(root, file)}:${line}: ${key}`);
    }
  }
}

for (const text of hostTexts(join(root, "host/src"))) {
  for (const fragment of text.match(interfaceFragments) ?? []) used.add(fragment.trimEnd());
}

// Every version of the release history has its English note.
for (const [, version] of readFileSync(join(root, "CHANGELOG.md"), "utf8").matchAll(/^## (\S+)/gm)) {
  if (!ENGLISH_RELEASE_NOTES[version])
    missing.push(`CHANGELOG.md: ${version} has no note in src/release-notes-en.ts`);
}

const unused = [...keys].filter((key) => !used.has(key));
if (unused.length) {
  console.log(`Catalog keys no source uses (${unused.length}), for cleaning:`);
  for (const key of unused) console.log(`  ${key}`);
}
if (missing.length) {
  console.error(`Russian texts without an English entry in src/locale-en.ts (${missing.length}):`);
  for (const line of missing) console.error(`  ${line}`);
  process.exit(1);
}
console.log(`Every Russian fragment of the interface has its English text (${used.size} keys used).`);
