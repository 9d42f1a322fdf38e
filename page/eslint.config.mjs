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
    // hoist: a name declared later in an outer function is shadowed all the same.
    rules: {
      eqeqeq: "error",
      "no-shadow": ["error", { hoist: "all" }],
      strict: ["error", "function"],
    },
  },
  {
    files: ["basemap.js"],
    rules: { "no-unused-vars": ["error", { varsIgnorePattern: "^CellSpotBasemap$" }] },
  },
  {
    files: ["vector_style.js"],
    languageOptions: { globals: { protomapsL: "readonly" } },
    rules: { "no-unused-vars": ["error", { varsIgnorePattern: "^CellSpotVectorStyle$" }] },
  },
  {
    files: ["vector_layer.js"],
    languageOptions: { globals: { protomapsL: "readonly", CellSpotVectorStyle: "readonly" } },
    rules: { "no-unused-vars": ["error", { varsIgnorePattern: "^CellSpotVectorLayer$" }] },
  },
  {
    files: ["map.js"],
    languageOptions: {
      globals: { CellSpotBasemap: "readonly", CellSpotVectorLayer: "readonly" },
    },
  },
  {
    files: ["search.js"],
    rules: { "no-unused-vars": ["error", { varsIgnorePattern: "^CellSpotSearch$" }] },
  },
  {
    files: ["towers.js"],
    languageOptions: {
      globals: { CellSpotBasemap: "readonly", CellSpotSearch: "readonly", protomapsL: "readonly" },
    },
  },
];
