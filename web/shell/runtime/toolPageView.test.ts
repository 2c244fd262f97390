import { describe, expect, it } from "vitest";
import { findTool, TOOLS } from "./catalogue";
import { shortenHomePath } from "../../host/prefs";
import { toolEntry } from "./registry";
import { qualityAfterKey } from "../../toolkit/QualityLevelPicker";
import { qualityLabels, runLocationNote, saveNoteText, toolView } from "./toolPageView";

describe("runLocationNote", () => {
  it.each([
    ["pdf-to-txt-ocr", "muted", "Text pages on this Mac · scanned pages need the internet"],
    ["doc-to-pdf", "amber", "Needs the internet · secure server pass"],
    ["merge-pdf", "online", "Runs on this Mac · nothing uploaded"],
  ])("%s: %s pill", (slug, tone, pill) => {
    expect(runLocationNote(findTool(slug)!, "Mac")).toMatchObject({ tone, pill });
  });
});

describe("quality picker", () => {
  it("labels by tool, among the tools that have the picker", () => {
    const withPicker = TOOLS.filter((t) => toolEntry(t.slug)?.quality).map((t) => [t.slug, qualityLabels(t).label]);
    expect(Object.fromEntries(withPicker)).toEqual({
      "scan-document": "Output",
      "scan-id-card": "Output",
      "scan-passport": "Output",
      "heic-to-jpg": "Quality",
      "heic-to-webp": "Quality",
      "image-to-pdf": "Quality",
      "pdf-to-jpg": "Quality",
      "pdf-to-png": "Quality",
      "webp-to-jpg": "Quality",
    });
    expect(qualityLabels(findTool("scan-passport")!).options).toEqual(["Original", "Compact", "Smallest"]);
    expect(qualityLabels(findTool("compress-image")!).options).toEqual(["Full", "Balanced", "Small"]);
  });

  it.each([
    [2, "ArrowRight", 0],
    [0, "ArrowUp", 2],
    [0, "ArrowDown", 1],
    [1, "ArrowLeft", 0],
    [1, "Enter", undefined],
  ])("at %i, %s gives %s", (value, key, expected) => {
    expect(qualityAfterKey(value, key)).toBe(expected);
  });
});

describe("toolView and the save note", () => {
  it("drops unknown related slugs and keeps from/to only when present", () => {
    const merge = toolView({ ...findTool("merge-pdf")!, related: ["split-pdf", "nope", "image-to-pdf"] });
    expect(merge.related).toEqual([
      { name: "Split PDF", url: "/pdf-tools/split-pdf/" },
      { name: "Image to PDF", url: "/conversion/image-to-pdf/" },
    ]);
    expect("from" in merge).toBe(false);
    expect(toolView(findTool("heic-to-jpg")!)).toMatchObject({ from: "HEIC", to: "JPG" });
  });

  it("names the save folder, shortened, or says the user chooses", () => {
    expect(saveNoteText("/Users/user/Documents", shortenHomePath)).toBe("Save dialogs open in ~/Documents.");
    expect(saveNoteText(null, shortenHomePath)).toBe("You choose where each result is saved.");
  });
});
