// The licence notices of the npm packages whose code is compiled into the interface, written
// as /licenses.txt. The packages are read off the bundle itself (the page's chunks and every
// worker's), so a library is listed as soon as the interface uses it and no list is kept by hand.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import type { Plugin } from "vite";

export interface PackageNotice {
  name: string;
  version: string;
  license: string;
  texts: string[];
}

const MODULES = "/node_modules/";
const LICENCE_FILE = /^(licen[cs]e|copying|notice)(-\w+)?(\.(md|txt|markdown|rst))?$/i;
const RULE = "=".repeat(80);
// Packages that declare a standard licence without shipping its text get Debian's copy of it.
const COMMON_LICENCES: Readonly<Record<string, string>> = { "Apache-2.0": "/usr/share/common-licenses/Apache-2.0" };

/** The folder of the npm package a bundled module comes from; null for our own and virtual modules. */
export function packageDirOf(moduleId: string): string | null {
  if (moduleId.startsWith("\0")) return null;
  const file = (moduleId.split("?")[0] ?? "").replaceAll("\\", "/");
  const at = file.lastIndexOf(MODULES);
  if (at < 0) return null;
  const parts = file.slice(at + MODULES.length).split("/");
  const depth = parts[0]?.startsWith("@") ? 2 : 1;
  if (parts.length <= depth) return null;
  return file.slice(0, at + MODULES.length) + parts.slice(0, depth).join("/");
}

/** A package's name, version, declared licence and the texts of its own licence files. */
export function readNotice(dir: string): PackageNotice {
  const pkg = JSON.parse(readFileSync(path.join(dir, "package.json"), "utf8")) as Record<string, unknown>;
  const name = typeof pkg.name === "string" ? pkg.name : path.basename(dir);
  const files = readdirSync(dir).filter((f) => LICENCE_FILE.test(f)).sort();
  const license = typeof pkg.license === "string" ? pkg.license : "";
  const common = COMMON_LICENCES[license];
  // A library without its licence text cannot be shipped: stop the build rather than omit it.
  if (files.length === 0 && !common) throw new Error(`${name} is compiled into the interface but has no licence file in ${dir}`);
  return {
    name,
    version: typeof pkg.version === "string" ? pkg.version : "",
    license,
    texts: files.length > 0 ? files.map((f) => readFileSync(path.join(dir, f), "utf8").trim()) : [readFileSync(common!, "utf8").trim()],
  };
}

export function formatNotices(notices: readonly PackageNotice[]): string {
  const seen = new Set<string>();
  const sorted = [...notices]
    .filter((n) => !seen.has(`${n.name}@${n.version}`) && seen.add(`${n.name}@${n.version}`))
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : a.version < b.version ? -1 : 1));
  const sections = sorted.map((n) => {
    const licence = n.license.startsWith("(") ? n.license : n.license && `(${n.license})`;
    const title = [n.name, n.version, licence].filter(Boolean).join(" ");
    return `${RULE}\n${title}\n${RULE}\n\n${n.texts.join("\n\n")}\n`;
  });
  return ["Licences of the libraries compiled into the Vorn interface.\n", ...sections].join("\n");
}

type Bundle = Parameters<Extract<NonNullable<Plugin["generateBundle"]>, (...args: never[]) => unknown>>[1];

/**
 * `plugin` goes into the page's build and writes licenses.txt; `workerPlugin` into the worker
 * builds, which finish before the page's bundle is written. `copied` names the folders of
 * packages shipped as plain files (fonts), which no chunk shows.
 */
export function licenceNotices(copied: readonly string[] = []): { plugin: Plugin; workerPlugin: () => Plugin } {
  // Packages whose files are served as they are (models, wasm, fonts) rather than bundled.
  const packages = new Set<string>(copied);
  const collect = (bundle: Bundle) => {
    for (const output of Object.values(bundle)) {
      if (output.type !== "chunk") continue;
      for (const [id, module] of Object.entries(output.modules)) {
        const dir = module.renderedLength > 0 ? packageDirOf(id) : null;
        if (dir) packages.add(dir);
      }
    }
  };
  return {
    plugin: {
      name: "vorn-licence-notices",
      apply: "build",
      generateBundle(_options, bundle) {
        collect(bundle);
        const source = formatNotices([...packages].map(readNotice));
        this.emitFile({ type: "asset", fileName: "licenses.txt", source });
      },
    },
    workerPlugin: () => ({
      name: "vorn-licence-notices-worker",
      apply: "build",
      generateBundle(_options, bundle) { collect(bundle); },
    }),
  };
}
