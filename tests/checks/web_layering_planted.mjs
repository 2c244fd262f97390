// Each import rule of the interface, shown to refuse a planted import (and two imports allowed): two small modules in a
// scratch tree laid out like web/, checked with the project's own dependency-cruiser rules.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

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
  ["the-shell-reaches-a-tool-through-its-facts", "shell/a.ts", "pdf/merge-pdf/b.ts"],
  [null, "scan/scan-x/a.ts", "documents/b.ts"],
  [null, "pdf/a.ts", "imaging/b.ts"],
];

function relativeImport(from, to) {
  const up = from.split("/").slice(0, -1).map(() => "..");
  return [...up, to.replace(/\.ts$/, "")].join("/");
}

let failed = 0;
for (const [rule, from, to] of cases) {
  const root = mkdtempSync(join(tmpdir(), "vorn-layering-"));
  try {
    for (const [path, text] of [
      [from, `import { b } from "${relativeImport(from, to)}";\nexport const a = b;\n`],
      [to, "export const b = 1;\n"],
      ["tsconfig.json", JSON.stringify({ compilerOptions: { module: "esnext", moduleResolution: "bundler" } })],
    ]) {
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
    const found = JSON.parse(output).summary.violations.map((v) => v.rule.name);
    const ok = rule === null ? found.length === 0 : found.includes(rule);
    console.log(`${ok ? "ok" : "FAILED"}: ${from} → ${to}: ${found.join(", ") || "allowed"}`);
    if (!ok) failed++;
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}
process.exit(failed === 0 ? 0 : 1);
