// The release history: each "## VERSION (YYYY-MM-DD)" section of CHANGELOG.md and its note,
// newest first. A section without its date has none (the metainfo check then names it).
import { readFileSync } from "node:fs";
import { join } from "node:path";

export function releaseHistory(root) {
  const text = readFileSync(join(root, "CHANGELOG.md"), "utf8");
  return text
    .split(/^## /m)
    .slice(1)
    .map((section) => {
      const [heading, ...body] = section.split("\n");
      const match = /^(\S+)(?:\s+\((\d{4}-\d{2}-\d{2})\))?/.exec(heading.trim());
      const version = match?.[1] ?? heading.trim();
      const date = match?.[2];
      return { version, date, notes: body.join(" ").replace(/\s+/g, " ").trim() };
    });
}
