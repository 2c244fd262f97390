import { describe, expect, it } from "vitest";
import { routeFromHash, routeToolSlug, screenForRoute } from "./routes";

describe("routeFromHash", () => {
  it.each([
    ["", "/"],
    ["#", "/"],
    ["#/", "/"],
    ["#/settings", "/settings"],
    ["#settings", "settings"],
    ["#/pdf-tools/merge-pdf/", "/pdf-tools/merge-pdf/"],
  ])("%j gives %j", (hash, route) => {
    expect(routeFromHash(hash)).toBe(route);
  });
});

describe("screenForRoute", () => {
  it.each([
    ["/", "home", undefined],
    ["/pdf-tools/merge-pdf/", "tool", "merge-pdf"],
    ["/anything/merge-pdf", "tool", "merge-pdf"],
    ["//pdf-tools//merge-pdf", "tool", "merge-pdf"],
    ["/pdf-tools/no-such-tool/", "home", undefined],
    ["/settings", "settings", undefined],
    ["/about", "about", undefined],
    ["/settings/", "home", undefined],
    ["/about/", "home", undefined],
    ["settings", "home", undefined],
    ["/a/b/merge-pdf", "home", undefined],
    ["/merge-pdf", "home", undefined],
    ["/conversion/HEIC-TO-JPG/", "home", undefined],
  ])("%j shows %s", (route, screen, slug) => {
    const choice = screenForRoute(route);
    expect([choice.screen, choice.tool?.slug]).toEqual([screen, slug]);
  });
});

describe("routeToolSlug", () => {
  it.each([
    ["/pdf-tools/merge-pdf/", "merge-pdf"],
    ["/x/unknown", "unknown"],
    ["/settings", undefined],
    ["/a/b/c", undefined],
  ])("%j gives %j", (route, slug) => {
    expect(routeToolSlug(route)).toBe(slug);
  });
});
