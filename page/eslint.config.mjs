// Lints the map pages' scripts: plain browser scripts, no modules, no build step.
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    files: ["*.js"],
    languageOptions: {
      ecmaVersion: 2017,
      sourceType: "script",
      globals: { ...globals.browser, L: "readonly" },
    },
    rules: { eqeqeq: "error", "no-shadow": "error", strict: ["error", "function"] },
  },
  {
    files: ["basemap.js"],
    rules: { "no-unused-vars": ["error", { varsIgnorePattern: "^CellSpotBasemap$" }] },
  },
  {
    files: ["map.js"],
    languageOptions: { globals: { CellSpotBasemap: "readonly" } },
  },
];
