import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, describe, expect, test } from "vitest";

import { formatNotices, packageDirOf, readNotice } from "./licenses";

describe("packageDirOf", () => {
  test.each([
    ["/w/node_modules/react/cjs/react.production.js", "/w/node_modules/react"],
    ["/w/node_modules/@scope/pkg/dist/a.mjs?worker", "/w/node_modules/@scope/pkg"],
    ["/w/node_modules/react-dom/node_modules/scheduler/index.js", "/w/node_modules/react-dom/node_modules/scheduler"],
    ["C:\\w\\node_modules\\lucide-react\\dist\\icon.mjs", "C:/w/node_modules/lucide-react"],
    ["/w/shell/main.tsx", null],
    ["\0rolldown/runtime.js", null],
    ["/w/node_modules/@scope", null],
  ])("%s", (id, dir) => {
    expect(packageDirOf(id)).toBe(dir);
  });
});

describe("licence notices", () => {
  const root = mkdtempSync(path.join(os.tmpdir(), "vorn-licences-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  const pkg = (name: string, json: object, files: Record<string, string>) => {
    const dir = path.join(root, name);
    mkdirSync(dir, { recursive: true });
    writeFileSync(path.join(dir, "package.json"), JSON.stringify({ name, ...json }));
    for (const [file, text] of Object.entries(files)) writeFileSync(path.join(dir, file), text);
    return dir;
  };

  test("each package's own licence files, sorted by name, each package once", () => {
    const zed = pkg("zed", { version: "2.0.0", license: "MIT" }, { "LICENSE.md": "Zed licence\n", "index.js": "" });
    const alpha = pkg("alpha", { version: "1.0.0", license: "(MIT AND Zlib)" },
                      { LICENSE: "Alpha licence", "COPYING.txt": "Alpha copying", "license-checker.js": "" });
    const text = formatNotices([zed, alpha, zed].map(readNotice));
    expect(text.indexOf("alpha 1.0.0 (MIT AND Zlib)\n")).toBeLessThan(text.indexOf("zed 2.0.0 (MIT)\n"));
    expect(text).toContain("\n\nAlpha copying\n\nAlpha licence\n");
    expect(text).toContain("\n\nZed licence\n");
    expect(text).not.toContain("license-checker");
    expect(text.match(/Zed licence/g)).toHaveLength(1);
  });

  test("a package without a licence file stops the build", () => {
    const bare = pkg("bare", { version: "0.1.0" }, { "README.md": "no licence here" });
    expect(() => readNotice(bare)).toThrow(/bare is compiled into the interface but has no licence file/);
  });
});
