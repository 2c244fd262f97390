import { describe, expect, it } from "vitest";
import { takeReloadedMark } from "./reloaded";

describe("takeReloadedMark", () => {
  it.each([
    { search: "?reloaded", hash: "", expected: true, rest: "/index.html" },
    { search: "?reloaded=", hash: "#/tool/merge-pdf", expected: true, rest: "/index.html#/tool/merge-pdf" },
    { search: "?a=1&reloaded", hash: "", expected: true, rest: "/index.html?a=1" },
    { search: "", hash: "#/settings", expected: false, rest: undefined },
    { search: "?reloadedx", hash: "", expected: false, rest: undefined },
  ])("$search$hash", ({ search, hash, expected, rest }) => {
    const replaced: string[] = [];
    expect(takeReloadedMark({ search, pathname: "/index.html", hash }, (url) => replaced.push(url))).toBe(expected);
    expect(replaced).toEqual(rest === undefined ? [] : [rest]);
  });
});
