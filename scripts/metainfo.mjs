// Writes the AppStream metainfo: the template with one <release> per CHANGELOG.md section,
// newest first, the English note as the description and the Russian one beside it.
// Usage: node scripts/metainfo.mjs TEMPLATE OUT
import { readFileSync, writeFileSync } from "node:fs";
import { releaseHistory } from "./changelog.mjs";

const root = new URL("..", import.meta.url).pathname;
const [template, out] = process.argv.slice(2);

const escapeXml = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** The English notes of src/release-notes-en.ts, read as the data it is: "version": "note" pairs. */
function englishNotes() {
  const source = readFileSync(new URL("../src/release-notes-en.ts", import.meta.url), "utf8");
  return new Map(
    [...source.matchAll(/"([\d.]+)":\s*"((?:[^"\\]|\\.)*)"/g)].map(([, v, note]) => [
      v,
      JSON.parse(`"${note}"`),
    ]),
  );
}

function releaseXml({ version, date, notes }, english) {
  const paragraphs = [
    english.get(version) && `<p>${escapeXml(english.get(version))}</p>`,
    `<p xml:lang="ru">${escapeXml(notes)}</p>`,
  ];
  return [
    `    <release version="${escapeXml(version)}"${date ? ` date="${date}"` : ""}>`,
    "      <description>",
    ...paragraphs.filter(Boolean).map((p) => `        ${p}`),
    "      </description>",
    "    </release>",
  ].join("\n");
}

const english = englishNotes();
const releases = releaseHistory(root).map((release) => releaseXml(release, english));
writeFileSync(out, readFileSync(template, "utf8").replace("<!-- releases -->", releases.join("\n")));
