// The interface's import rules (`npm run layering`): dependency-cruiser over the sources, then the
// same rules over the edges it cannot see, the workers a module starts from
// `new URL("…", import.meta.url)`. Those edges are judged by dependency-cruiser itself, as imports
// in a scratch tree of stand-in modules at the same paths, so there is one set of rules.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const depcruise = path.join(web, "node_modules/.bin/depcruise");
const config = path.join(web, ".dependency-cruiser.cjs");
export const FOLDERS = ["toolkit", "host", "shell", "pdf", "scan", "image-tools", "online", "utilities", "imaging", "documents", "testing"];

const SOURCE = /\.(ts|tsx|mjs|js)$/;
// A literal URL resolved against the module's own: what the bundler turns into a worker or asset.
const MODULE_URL = /new\s+URL\(\s*(["'`])([^"'`]+)\1\s*,\s*import\.meta\.url\s*\)/g;

function* sources(root, folder) {
  const dir = path.join(root, folder);
  if (!existsSync(dir)) return;
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const name = path.posix.join(folder, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== "node_modules") yield* sources(root, name);
    } else if (SOURCE.test(entry.name) && !entry.name.endsWith(".d.ts")) {
      yield name;
    }
  }
}

/** The module URLs in `text` that name a source file of the tree, as paths relative to the root. */
export function moduleUrlTargets(from, text) {
  const targets = [];
  for (const match of text.matchAll(MODULE_URL)) {
    const target = match[2];
    if (!target.startsWith(".") || !SOURCE.test(target)) continue;
    targets.push(path.posix.normalize(path.posix.join(path.posix.dirname(from), target)));
  }
  return targets;
}

/** Every worker (or other module) started by URL from the tree's sources: `{ from, to }` pairs. */
export function moduleUrlEdges(root, folders = FOLDERS) {
  const edges = [];
  for (const folder of folders) {
    for (const from of sources(root, folder)) {
      for (const to of moduleUrlTargets(from, readFileSync(path.join(root, from), "utf8"))) edges.push({ from, to });
    }
  }
  return edges;
}

// The scratch tree lies outside web/, where npm's Node.js check (node-guard, preloaded by name)
// cannot be found; this process has passed it already.
const scratchEnv = () => ({ ...process.env, NODE_OPTIONS: (process.env.NODE_OPTIONS ?? "").replace(/--require=vorn-web\/node-guard\b/g, "").trim() });

function cruiseJson(cwd, args) {
  try {
    return JSON.parse(execFileSync(depcruise, ["--config", config, "--output-type", "json", ...args], { cwd, encoding: "utf8", env: scratchEnv() }));
  } catch (error) {
    if (!error.stdout) throw error;
    return JSON.parse(error.stdout);
  }
}

/** The rules each edge breaks, judged by dependency-cruiser as an import between stand-ins. */
export function judgeEdges(edges) {
  if (edges.length === 0) return [];
  const root = mkdtempSync(path.join(tmpdir(), "vorn-module-urls-"));
  try {
    const importsOf = new Map();
    for (const { from, to } of edges) importsOf.set(from, [...(importsOf.get(from) ?? []), to]);
    const files = new Map([["tsconfig.json", JSON.stringify({ compilerOptions: { module: "esnext", moduleResolution: "bundler", allowImportingTsExtensions: true } })]]);
    for (const { to } of edges) files.set(to, "export {};\n");
    for (const [from, targets] of importsOf) {
      const relative = (to) => {
        const rel = path.posix.relative(path.posix.dirname(from), to);
        return rel.startsWith(".") ? rel : `./${rel}`;
      };
      files.set(from, targets.map((to) => `import "${relative(to)}";\n`).join(""));
    }
    for (const [name, text] of files) {
      mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
      writeFileSync(path.join(root, name), text);
    }
    const violations = cruiseJson(root, ["."]).summary.violations;
    return edges.flatMap(({ from, to }) =>
      violations.filter((v) => v.from === from && v.to === to).map((v) => ({ from, to, rule: v.rule.name })),
    );
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

function main() {
  try {
    execFileSync(depcruise, ["--config", config, "--output-type", "err-long", ...FOLDERS], { cwd: web, stdio: "inherit" });
  } catch {
    process.exit(1);
  }
  const broken = judgeEdges(moduleUrlEdges(web));
  for (const { from, to, rule } of broken) console.error(`error ${rule}: ${from} → ${to} (started by URL)`);
  process.exit(broken.length === 0 ? 0 : 1);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
