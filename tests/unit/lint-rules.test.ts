// The project's own lint rules: one writer of the chart's view, and the layering of the modules.
import { test } from "node:test";
import assert from "node:assert/strict";
import { ESLint } from "eslint";

const eslint = new ESLint();

/** The rules (with their line) that the lint reports for `code` at `filePath`. */
async function reported(code: string, filePath: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath });
  return result!.messages
    .filter((m) => m.ruleId?.startsWith("no-restricted"))
    .map((m) => `${m.line} ${m.ruleId}`);
}

test("a view field written outside ChartView is refused; other fields named alike are not", async () => {
  const code = [
    "declare const state: { span: number };",
    "declare const shell: { state: { autoRange: boolean } };",
    "state.span = 3;",
    "state.span++;",
    "shell.state.autoRange = false;",
    "const measuring = { end: 1 };",
    "measuring.end = 2;",
    "export {};",
  ].join("\n");
  assert.deepEqual(await reported(code, "src/app/written-elsewhere.ts"), [
    "3 no-restricted-syntax",
    "4 no-restricted-syntax",
    "5 no-restricted-syntax",
  ]);
});

test("modules beneath the shell reach neither the shell nor tests, by any kind of import", async () => {
  const cases: [string, string, string[]][] = [
    [
      "src/pure.ts",
      'import { state } from "./app/state.js";\nexport { state };',
      ["1 no-restricted-imports"],
    ],
    ["src/pure.ts", 'export const load = () => import("./app/state.js");', ["1 no-restricted-syntax"]],
    ["src/pure.ts", 'export type S = import("./app/state.js").AppState;', ["1 no-restricted-syntax"]],
    ["src/pure.ts", 'export const load = () => import("../tests/support/x.js");', ["1 no-restricted-syntax"]],
    ["src/pure.ts", "export const title = () => document.title;", ["1 no-restricted-globals"]],
    ["src/pure.ts", "export const width = () => window.innerWidth;", ["1 no-restricted-globals"]],
    [
      "src/app/shell.ts",
      'import { x } from "../../bench/bench-journal.js";\nexport { x };',
      ["1 no-restricted-imports"],
    ],
    ["src/app/shell.ts", 'export type J = import("../../tests/support/x.js").J;', ["1 no-restricted-syntax"]],
    ["src/app/shell.ts", 'export const load = () => import("./state.js");', []],
    ["src/app/shell.ts", "export const title = () => document.title;", []],
    ["src/tool-help.ts", "export const title = () => document.title;", []],
  ];
  for (const [file, code, expected] of cases) {
    assert.deepEqual(await reported(code, file), expected, `${file}: ${code}`);
  }
});
