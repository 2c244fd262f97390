// ESLint takes its configuration from above the files it checks (web/ and tests/); the rules and
// the plugins they need live in web/.
export { default } from "./web/eslint.rules.js";
