import { describe, expect, it } from "vitest";
import { findCategory, findTool, TOOL_CATEGORIES, TOOLS } from "./catalogue";
import { OFFICE_ACCEPT, SHEET_ACCEPT, SLIDES_ACCEPT, WORD_ACCEPT } from "../../online/office-files";

describe("catalogue", () => {
  it("has 34 tools in five categories in sidebar order", () => {
    expect(TOOLS).toHaveLength(34);
    expect(TOOL_CATEGORIES.map((c) => c.slug)).toEqual(["smart-scan", "conversion", "pdf-tools", "image-tools", "utilities"]);
    expect(TOOL_CATEGORIES.map((c) => TOOLS.filter((t) => t.categorySlug === c.slug).length)).toEqual([6, 15, 5, 4, 4]);
  });

  it.each([
    ["heic-to-jpg", "/conversion/heic-to-jpg/", "browser"],
    ["document-viewer", "/utilities/document-viewer/", "server"],
    ["merge-pdf", "/pdf-tools/merge-pdf/", "browser"],
    ["extract-text-ocr", "/smart-scan/extract-text-ocr/", "server"],
  ])("findTool(%s) has url %s and engine %s", (slug, url, engine) => {
    const tool = findTool(slug);
    expect([tool?.url, tool?.engine]).toEqual([url, engine]);
  });

  it.each(["conversion", "", "HEIC-TO-JPG", "heic-to-jpg/"])("findTool(%j) gives none", (slug) => {
    expect(findTool(slug)).toBeUndefined();
  });

  it("has nine online and twenty-five local tools", () => {
    expect(TOOLS.filter((t) => t.engine === "server")).toHaveLength(9);
    expect(TOOLS.filter((t) => t.engine === "browser")).toHaveLength(25);
  });

  it("lists three related tools that exist and are not the tool itself", () => {
    for (const tool of TOOLS) {
      expect(tool.related).toHaveLength(3);
      for (const slug of tool.related) {
        expect(findTool(slug), `${tool.slug} → ${slug}`).toBeDefined();
        expect(slug).not.toBe(tool.slug);
      }
    }
  });

  it("gives from and to always together", () => {
    for (const tool of TOOLS) expect(tool.from === undefined).toBe(tool.to === undefined);
  });

  it("builds the Office accept strings without spaces", () => {
    expect(WORD_ACCEPT).toBe(".doc,.docx,.docm,.dotx,.odt,.rtf,.pages");
    expect(OFFICE_ACCEPT).toBe([WORD_ACCEPT, SLIDES_ACCEPT, SHEET_ACCEPT].join(","));
    expect(findTool("xls-to-pdf")?.accept).toBe(SHEET_ACCEPT);
    expect(findTool("document-viewer")?.accept).toBe(OFFICE_ACCEPT);
    expect(findTool("base64-encoder-decoder")?.accept).toBe("");
  });

  it("finds categories by slug", () => {
    expect(findCategory("pdf-tools")?.name).toBe("PDF Tools");
    expect(findCategory("pdf")).toBeUndefined();
  });

  it("holds no colour per tool", () => {
    expect((findTool("merge-pdf") as unknown as Record<string, unknown>).color).toBeUndefined();
  });
});
