// The interface's layering: the toolkit is a leaf, the host adapters and the image engines stand
// on it, the document libraries on those, the tool families side by side on all of them, and the
// shell on everything; a tool's folder is its own. Checked by `npm run layering`
// (buildtools/layering.mjs), which also holds workers started by URL to these rules.
const FAMILY = "(pdf|scan|image-tools|online|utilities)";
const TESTS = "\\.test\\.tsx?$";

module.exports = {
  forbidden: [
    {
      name: "no-runtime-cycle",
      comment: "A module must not reach itself through imports that stay after compilation.",
      severity: "error",
      from: {},
      to: { circular: true, viaOnly: { dependencyTypesNot: ["type-only"] } },
    },
    {
      name: "toolkit-is-a-leaf",
      comment: "The toolkit imports nothing of the interface outside itself.",
      severity: "error",
      from: { path: "^toolkit/", pathNot: TESTS },
      to: { pathNot: ["^toolkit/", "node_modules"], dependencyTypesNot: ["core"] },
    },
    {
      name: "host-stands-on-the-toolkit",
      comment: "The host adapters use the toolkit and each other, never a tool or the shell.",
      severity: "error",
      from: { path: "^host/", pathNot: TESTS },
      to: { path: [`^${FAMILY}/`, "^imaging/", "^documents/", "^shell/"] },
    },
    {
      name: "imaging-stands-on-the-toolkit",
      comment: "The image engines use the toolkit and each other, never the host adapters, a document library, a tool or the shell.",
      severity: "error",
      from: { path: "^imaging/", pathNot: TESTS },
      to: { path: [`^${FAMILY}/`, "^host/", "^documents/", "^shell/"] },
    },
    {
      name: "documents-stand-below-the-families",
      comment: "What the families share about documents uses the toolkit, the host adapters and imaging, never a tool or the shell.",
      severity: "error",
      from: { path: "^documents/", pathNot: TESTS },
      to: { path: [`^${FAMILY}/`, "^shell/"] },
    },
    {
      name: "families-stand-side-by-side",
      comment: "A family uses what it shares with another from below both, never from the other family.",
      severity: "error",
      from: { path: `^${FAMILY}/`, pathNot: TESTS },
      to: { path: `^${FAMILY}/`, pathNot: "^$1/" },
    },
    {
      name: "tools-never-import-the-shell",
      comment: "Tools stand on the toolkit and the host adapters; the shell lists the tools, not the other way.",
      severity: "error",
      from: { path: [`^${FAMILY}/`, "^imaging/"], pathNot: TESTS },
      to: { path: "^shell/" },
    },
    {
      name: "a-tool-folder-is-its-own",
      comment: "Only a tool's own files use what its folder holds.",
      severity: "error",
      from: { path: `^${FAMILY}/([^/]+)/`, pathNot: TESTS },
      to: { path: `^${FAMILY}/[^/]+/`, pathNot: "^$1/$2/" },
    },
    {
      name: "outside-its-folder-a-tool-is-known-by-its-facts",
      comment: "Outside its folder (the shell, imaging, documents, the families' shared modules) a tool is known by its facts (tool.ts); the PDF viewer is shown by the results panel too.",
      severity: "error",
      from: { pathNot: [`^${FAMILY}/[^/]+/`, "^testing/", TESTS] },
      to: {
        path: `^${FAMILY}/[^/]+/`,
        pathNot: [`^${FAMILY}/[^/]+/tool\\.ts$`, "^pdf/pdf-reader/pdf-reader-viewer\\.tsx$"],
      },
    },
    {
      name: "shipped-code-never-imports-what-tests-use",
      comment: "testing/ holds fixtures and the test build's hooks; only tests and the test build reach it.",
      severity: "error",
      from: { pathNot: ["^testing/", TESTS] },
      to: { path: "^testing/" },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: { path: ["^node_modules", "^dist/", "^vendor", "\\.d\\.ts$"] },
    tsConfig: { fileName: "tsconfig.json" },
    tsPreCompilationDeps: true,
    enhancedResolveOptions: { extensions: [".ts", ".tsx", ".js", ".mjs"] },
  },
};
