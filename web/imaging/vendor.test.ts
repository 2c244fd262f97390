// The run-time library paths carry the library versions; the table must name the versions that
// package.json pins and npm installed, or the interface asks for files the build never served.
import { readFileSync } from "node:fs";

import { describe, expect, it } from "vitest";

import { VENDOR_VERSIONS } from "./vendor";

const root = new URL("../", import.meta.url);
const manifest = (path: string): { version?: string; dependencies?: Record<string, string> } =>
  JSON.parse(readFileSync(new URL(path, root), "utf8"));

describe("the vendor table's versions", () => {
  const pinned = manifest("package.json").dependencies ?? {};
  it.each(Object.entries(VENDOR_VERSIONS))("%s %s is the version package.json pins and npm installed", (pkg, version) => {
    expect(pinned[pkg]).toBe(version);
    expect(manifest(`node_modules/${pkg}/package.json`).version).toBe(version);
  });
});
