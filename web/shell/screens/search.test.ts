import { describe, expect, it } from "vitest";
import { findTool } from "../runtime/catalogue";
import { firstListedTool, matchesSearch, toolGroups } from "./search";

const names = (text: string) => toolGroups(text).flatMap((g) => g.tools.map((t) => t.name));

describe("matchesSearch", () => {
  it.each([
    ["merge-pdf", "", true],
    ["merge-pdf", "   ", true],
    ["heic-to-jpg", "heic jpg", true],
    ["heic-to-jpg", "HEIC   JPG", true],
    ["heic-to-png", "heic jpg", false],
    ["remove-pdf-pages", "pdf pages", true],
    ["ascii-converter", "txt", true],
    ["scan-document", "smart", false],
    ["base64-encoder-decoder", "encoder/decoder", true],
    ["base64-encoder-decoder", "encoder decoder", true],
  ])("%s matches %j: %s", (slug, query, expected) => {
    const tool = findTool(slug);
    if (!tool) throw new Error(slug);
    expect(matchesSearch(tool, query)).toBe(expected);
  });
});

describe("toolGroups", () => {
  it("lists HEIC to JPG alone for heic jpg", () => {
    expect(names("heic jpg")).toEqual(["HEIC to JPG"]);
  });

  it("lists PDF to TXT (OCR) under Conversion and ASCII Converter under Utilities for txt", () => {
    expect(toolGroups("txt").map((g) => [g.category.name, g.tools.map((t) => t.name)])).toEqual([
      ["Conversion", ["PDF to TXT (OCR)"]],
      ["Utilities", ["ASCII Converter"]],
    ]);
  });

  it("lists nothing for a category name", () => {
    expect(toolGroups("smart")).toEqual([]);
  });

  it("opens DOC to PDF first for pdf and Extract Text (OCR) for the empty field", () => {
    expect(firstListedTool(toolGroups("pdf"))?.slug).toBe("doc-to-pdf");
    expect(firstListedTool(toolGroups(""))?.slug).toBe("extract-text-ocr");
    expect(firstListedTool(toolGroups("  pdf  "))?.slug).toBe("doc-to-pdf");
  });

  it("lists all five categories for the empty field", () => {
    expect(toolGroups("").map((g) => g.tools.length)).toEqual([6, 15, 5, 4, 4]);
  });
});
