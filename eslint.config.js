import js from "@eslint/js";
import tseslint from "typescript-eslint";

// The chart's view fields: only ChartView changes them, everyone else reads.
const VIEW_FIELDS =
  "end|intradayEnd|span|interval|intradayCount|horizontalViewport|autoRange|autoLayout|manualPriceRange";
const VIEW_FIELD_WRITE = `MemberExpression[property.name=/^(${VIEW_FIELDS})$/]:matches([object.name="state"], [object.property.name="state"])`;
const VIEW_OWNER_MESSAGE =
  "The chart's view fields change only through ChartView (chartView in src/app/state.ts).";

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
    ignores: ["src/chart-view-model.ts"],
    rules: {
      "no-restricted-syntax": [
        "error",
        { selector: `AssignmentExpression > ${VIEW_FIELD_WRITE}.left`, message: VIEW_OWNER_MESSAGE },
        { selector: `UpdateExpression > ${VIEW_FIELD_WRITE}.argument`, message: VIEW_OWNER_MESSAGE },
      ],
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
            {
              regex: "(^\\.|/src)/app/",
              message: "Only the shell imports from src/app/; move what both need into a module under src/.",
            },
          ],
        },
      ],
    },
  },
);
