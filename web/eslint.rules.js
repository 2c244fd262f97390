// The interface's lint rules, over web/ and the end-to-end tests in tests/.
import promise from "eslint-plugin-promise";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["web/node_modules/", "web/dist/", "web/vendor/", "web/vendor-static/", "build*/"] },
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  {
    files: ["web/**/*.ts", "web/**/*.tsx", "tests/**/*.mjs"],
    extends: [tseslint.configs.recommended, promise.configs["flat/recommended"]],
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // then(onDone, onFailed) handles the failure as well as a catch does.
      "promise/catch-or-return": ["error", { allowThen: true, allowFinally: true }],
      // Style, not faults: names of the executor's parameters, a value from every then.
      "promise/param-names": "off",
      "promise/always-return": "off",
      // `import { type X }` with only types keeps an import of the module after compilation.
      "@typescript-eslint/no-import-type-side-effects": "error",
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
    },
  },
);
