import js from "@eslint/js";
import tseslint from "typescript-eslint";

// The chart's view fields: only ChartView changes them, everyone else reads.
const VIEW_FIELDS =
  "end|intradayEnd|span|interval|intradayCount|horizontalViewport|autoRange|autoLayout|manualPriceRange";
const VIEW_FIELD_WRITE = `MemberExpression[property.name=/^(${VIEW_FIELDS})$/]:matches([object.name="state"], [object.property.name="state"])`;
const VIEW_OWNER_MESSAGE =
  "The chart's view fields change only through ChartView (chartView in src/app/state.ts).";
const VIEW_OWNER = [
  { selector: `AssignmentExpression > ${VIEW_FIELD_WRITE}.left`, message: VIEW_OWNER_MESSAGE },
  { selector: `UpdateExpression > ${VIEW_FIELD_WRITE}.argument`, message: VIEW_OWNER_MESSAGE },
];

// Product code never loads test or benchmark code; modules beneath the shell never reach up into it,
// neither by a static import, a dynamic import() nor an import("…") type.
const TEST_CODE = "(^|/)(tests|bench)/";
const SHELL_CODE = "(^\\.|/src)/app/";
const TEST_MESSAGE = "Product code does not import tests or benchmarks.";
const SHELL_MESSAGE = "Only the shell imports from src/app/; move what both need into a module under src/.";
// A selector's regular expression cannot hold a slash: it is written as \x2F there.
const reach = (pattern, message) => {
  const regex = pattern.replaceAll("/", "\\x2F");
  return [
    { selector: `ImportExpression[source.value=/${regex}/]`, message },
    { selector: `TSImportType[source.value=/${regex}/]`, message },
  ];
};

// Modules under src/ that work with the page; every other one is pure and stays free of the DOM.
const PAGE_MODULES = [
  "src/coin.ts",
  "src/event-animation.ts",
  "src/tool-help.ts",
  "src/welcome-animation.ts",
];
const PURE_MESSAGE = "A pure module takes what it needs from the page as arguments.";

export default tseslint.config(
  { ignores: ["build/**", "dist/**", "node_modules/**", "host/**", "assets/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    languageOptions: {
      globals: {
        console: "readonly",
        process: "readonly",
        URL: "readonly",
        setTimeout: "readonly",
        clearTimeout: "readonly",
      },
    },
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["**/*.ts"],
    rules: { "no-restricted-syntax": ["error", ...VIEW_OWNER] },
  },
  {
    files: ["src/app/**/*.ts"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [{ regex: TEST_CODE, message: TEST_MESSAGE }] }],
      "no-restricted-syntax": ["error", ...VIEW_OWNER, ...reach(TEST_CODE, TEST_MESSAGE)],
    },
  },
  {
    // The shell sits on top: modules beneath it and the journal library never reach up into it.
    files: ["src/*.ts", "desktop/**/*.ts"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            { regex: SHELL_CODE, message: SHELL_MESSAGE },
            { regex: TEST_CODE, message: TEST_MESSAGE },
          ],
        },
      ],
      "no-restricted-syntax": [
        "error",
        ...VIEW_OWNER,
        ...reach(SHELL_CODE, SHELL_MESSAGE),
        ...reach(TEST_CODE, TEST_MESSAGE),
      ],
    },
  },
  {
    files: ["src/*.ts", "desktop/**/*.ts"],
    ignores: PAGE_MODULES,
    rules: {
      "no-restricted-globals": [
        "error",
        { name: "document", message: PURE_MESSAGE },
        { name: "window", message: PURE_MESSAGE },
      ],
    },
  },
);
