// Each import rule of the interface, shown to refuse a planted import (and a few allowed): a pair of small modules
// per case in a scratch tree laid out like web/, checked with the project's own dependency-cruiser rules. A case
// marked "url" starts the other module as a worker, which only the layering script's own pass sees.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { moduleUrlEdges, judgeEdges } from "../../web/buildtools/layering.mjs";

const web = join(dirname(fileURLToPath(import.meta.url)), "../../web");
const depcruise = join(web, "node_modules/.bin/depcruise");

const cases = [
  ["toolkit-is-a-leaf", "toolkit/a.ts", "host/b.ts"],
  ["host-stands-on-the-toolkit", "host/a.ts", "documents/b.ts"],
  ["imaging-stands-on-the-toolkit", "imaging/a.ts", "host/b.ts"],
  ["imaging-stands-on-the-toolkit", "imaging/a.ts", "scan/b.ts"],
  ["documents-stand-below-the-families", "documents/a.ts", "pdf/b.ts"],
  ["families-stand-side-by-side", "scan/a.ts", "pdf/b.ts"],
  ["families-stand-side-by-side", "online/a.ts", "scan/scan-x/b.ts"],
  ["documents-stand-below-the-families", "documents/a.ts", "shell/b.ts"],
  ["tools-never-import-the-shell", "imaging/a.ts", "shell/b.ts"],
  ["tools-never-import-the-shell", "pdf/a.ts", "shell/b.ts"],
  ["a-tool-folder-is-its-own", "pdf/split-pdf/a.ts", "pdf/merge-pdf/b.ts"],
  ["outside-its-folder-a-tool-is-known-by-its-facts", "shell/a.ts", "pdf/merge-pdf/b.ts"],
  ["outside-its-folder-a-tool-is-known-by-its-facts", "pdf/a.ts", "pdf/merge-pdf/b.ts"],
  ["shipped-code-never-imports-what-tests-use", "shell/screens/a.ts", "testing/b.ts"],
  ["shipped-code-never-imports-what-tests-use", "pdf/merge-pdf/a.ts", "testing/b.ts"],
  ["families-stand-side-by-side", "scan/a.ts", "pdf/b.worker.ts", "url"],
  ["imaging-stands-on-the-toolkit", "imaging/a.ts", "documents/b.worker.ts", "url"],
  [null, "scan/scan-x/a.ts", "documents/b.ts"],
  [null, "pdf/a.ts", "imaging/b.ts"],
  [null, "testing/a.ts", "pdf/merge-pdf/b.ts"],
  [null, "imaging/a.ts", "imaging/b.worker.ts", "url"],
];

function relativeImport(from, to) {
  const up = from.split("/").slice(0, -1).map(() => "..");
  return [...up, to.replace(/\.ts$/, "")].join("/");
}

// Every case in one scratch tree, each pair of modules named after its case, so one run of
// dependency-cruiser (seconds to start) judges them all; each edge's findings are its own.
const numbered = (file, n) => file.replace(/\.ts$/, `${n}.ts`);
const planted = cases.map(([rule, from, to, via = "import"], n) => ({ rule, from, to, via, a: numbered(from, n), b: numbered(to, n) }));
const root = mkdtempSync(join(tmpdir(), "vorn-layering-"));
let failed = 0;
try {
  const files = [["tsconfig.json", JSON.stringify({ compilerOptions: { module: "esnext", moduleResolution: "bundler" } })]];
  for (const { a, b, via } of planted) {
    const user =
      via === "url"
        ? `export const a = new Worker(new URL("${relativeImport(a, b)}.ts", import.meta.url), { type: "module" });\n`
        : `import { b } from "${relativeImport(a, b)}";\nexport const a = b;\n`;
    files.push([a, user], [b, "export const b = 1;\n"]);
  }
  for (const [path, text] of files) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  let output;
  try {
    output = execFileSync(depcruise, ["--config", join(web, ".dependency-cruiser.cjs"), "--output-type", "json", "."], {
      cwd: root,
      encoding: "utf8",
    });
  } catch (error) {
    output = error.stdout;
  }
  const violations = [
    ...JSON.parse(output).summary.violations,
    ...judgeEdges(moduleUrlEdges(root)).map(({ from, to, rule }) => ({ from, to, rule: { name: rule } })),
  ];
  for (const { rule, from, to, a, b } of planted) {
    const found = violations.filter((v) => v.from === a && v.to === b).map((v) => v.rule.name);
    const ok = rule === null ? found.length === 0 : found.includes(rule);
    console.log(`${ok ? "ok" : "FAILED"}: ${from} → ${to}: ${found.join(", ") || "allowed"}`);
    if (!ok) failed++;
  }
  // A finding on no planted edge would mean a case's verdict depends on its neighbours.
  const strays = violations.filter((v) => !planted.some(({ a, b }) => v.from === a && v.to === b));
  for (const v of strays) console.log(`FAILED: unexpected ${v.rule.name}: ${v.from} → ${v.to}`);
  failed += strays.length;
} finally {
  rmSync(root, { recursive: true, force: true });
}
process.exit(failed === 0 ? 0 : 1);
