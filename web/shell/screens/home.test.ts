// own-modules: it replaces globals.
import { describe, expect, it, vi } from "vitest";
import { findTool } from "../runtime/catalogue";
import { HANDOFF_EVENT, takeHandedOffFiles } from "../runtime/handoff";
import {
  dragMayCarryFiles,
  FILE_KIND_TOOLS,
  fileKind,
  formatDayTime,
  greetingFor,
  nameMatchesAccept,
  openWithTool,
  pickedTitle,
  QUICK_TOOLS,
  recentRowView,
  suggestionNote,
  suggestTools,
} from "./home";
import type { RecentRun } from "../../host/recent";

const names = (...files: string[]) => suggestTools(files.map((name) => ({ name }))).map((t) => t.name);

describe("suggestTools", () => {
  it.each([
    ["Scan 2.PDF", ["Merge PDF", "Sign PDF", "PDF to DOC", "Split PDF"]],
    ["photo.jpg", ["Image Compress", "Image to PDF", "Resize Image", "Crop Image"]],
    ["IMG_1.HEIC", ["HEIC to JPG", "HEIC to PNG", "Image to PDF", "HEIC to WEBP"]],
    ["a.webp", ["WEBP to JPG", "WEBP to PNG", "Image Compress", "Image to PDF"]],
    ["letter.docx", ["DOC to PDF", "Document Viewer"]],
    ["deck.odp", ["PPT to PDF", "Document Viewer"]],
    ["picture.gif", ["Extract Text (OCR)", "Scan Document", "Scan ID Card", "Scan Passport"]],
    ["book.xlsb", ["XLS to PDF", "Document Viewer"]],
    ["template.xltx", []],
    ["notes", []],
    ["file.abcdefghi", []],
    ["", []],
  ])("%s gives %j", (name, expected) => {
    expect(names(name)).toEqual(expected);
  });

  it("lets only the first file decide, and never suggests a tool that accepts anything", () => {
    expect(names("a.pdf", "b.jpg", "c.docx")).toEqual(["Merge PDF", "Sign PDF", "PDF to DOC", "Split PDF"]);
    expect(names("x.txt")).not.toContain("Base64 Encoder/Decoder");
  });

  it("names only catalogued tools in its tables", () => {
    for (const slug of [...Object.values(FILE_KIND_TOOLS).flat(), ...QUICK_TOOLS]) expect(findTool(slug), slug).toBeDefined();
  });

  it("labels the first suggestion the best match and online tools as needing the internet", () => {
    const [merge, sign, toDoc] = suggestTools([{ name: "a.pdf" }]);
    expect([suggestionNote(merge!, 0), suggestionNote(sign!, 1), suggestionNote(toDoc!, 2)]).toEqual([
      "Best match",
      "PDF Tools",
      "Conversion · needs the internet",
    ]);
  });
});

describe("fileKind and nameMatchesAccept", () => {
  it.each([
    ["heif", "heic"],
    ["jpeg", "image"],
    ["pages", "word"],
    ["pps", "slides"],
    ["numbers", "sheet"],
    ["xlsb", undefined],
    ["gif", undefined],
    ["PDF", undefined],
  ])("fileKind(%j) is %j", (ext, kind) => expect(fileKind(ext)).toBe(kind));

  it.each([
    ["", "anything.bin", true],
    [" , ", "anything.bin", true],
    [".pdf", "A.PDF", true],
    [" .JPG ,.png", "b.png", true],
    [".pdf", "a.pdf.txt", false],
    ["image/*", "x.TIFF", true],
    ["image/*", "x.svg", false],
    ["image/*", "tiff", false],
    ["image/png", "x.png", false],
    ["application/pdf", "x.pdf", false],
  ])("nameMatchesAccept(%j, %j) is %j", (accept, name, expected) => {
    expect(nameMatchesAccept(accept, name)).toBe(expected);
  });
});

describe("choosing a suggestion", () => {
  it("hands over all picked files, then opens the tool's page, where the widget takes them once", () => {
    const merge = findTool("merge-pdf")!;
    const files = [new File(["%PDF"], "a.pdf"), new File(["x"], "b.jpg")];
    const order: string[] = [];
    const navigate = vi.fn((path: string) => order.push("navigate " + path));
    vi.stubGlobal("window", new EventTarget());
    window.addEventListener(HANDOFF_EVENT, (e) => order.push("handoff " + (e as CustomEvent).detail));
    openWithTool(merge, files, navigate);
    vi.unstubAllGlobals();
    expect(order).toEqual(["handoff merge-pdf", "navigate /pdf-tools/merge-pdf/"]);
    expect(takeHandedOffFiles("split-pdf")).toEqual([]);
    expect(takeHandedOffFiles("merge-pdf")).toEqual(files);
    expect(takeHandedOffFiles("merge-pdf")).toEqual([]);
  });

  it("shows the first picked name and how many more", () => {
    expect(pickedTitle([{ name: "a.pdf" }])).toBe("a.pdf");
    expect(pickedTitle([{ name: "a.pdf" }, { name: "b.jpg" }, { name: "c.docx" }])).toBe("a.pdf + 2 more");
  });

  it("accepts the drags of this web view, which list text/uri-list rather than Files", () => {
    expect(dragMayCarryFiles(["text/uri-list"])).toBe(true);
    expect(dragMayCarryFiles(["Files"])).toBe(true);
    expect(dragMayCarryFiles(["text/plain"])).toBe(false);
  });
});

describe("greetingFor", () => {
  it.each([
    [0, 0, "Good morning"],
    [11, 59, "Good morning"],
    [12, 0, "Good afternoon"],
    [17, 59, "Good afternoon"],
    [18, 0, "Good evening"],
    [23, 59, "Good evening"],
  ])("at %i:%i says %s", (hour, minute, greeting) => {
    expect(greetingFor(new Date(2026, 11, 16, hour, minute))).toBe(greeting);
  });
});

describe("formatDayTime", () => {
  // 16 December 2026, 10:30 in New York (15:30 UTC).
  const now = Date.UTC(2026, 11, 16, 15, 30);
  const ny = { locale: "en-US", timeZone: "America/New_York" };
  const clock = (text: string) => text.replace(/\u202f/g, " ");

  it.each([
    ["earlier today", Date.UTC(2026, 11, 16, 14, 5), "Today, 9:05 AM"],
    ["just after local midnight", Date.UTC(2026, 11, 16, 5, 0), "Today, 12:00 AM"],
    ["late yesterday, already the next day in UTC", Date.UTC(2026, 11, 16, 4, 40), "Yesterday, 11:40 PM"],
    ["early yesterday", Date.UTC(2026, 11, 15, 5, 1), "Yesterday, 12:01 AM"],
    ["two days ago", Date.UTC(2026, 11, 14, 13, 0), "Dec 14, 8:00 AM"],
    ["last year", Date.UTC(2025, 11, 16, 15, 0), "Dec 16, 10:00 AM"],
  ])("%s", (_, time, expected) => {
    expect(clock(formatDayTime(time, now, ny))).toBe(expected);
  });

  it("follows the locale and the time zone", () => {
    const tokyo = { locale: "de-DE", timeZone: "Asia/Tokyo" };
    // In Tokyo `now` is already 00:30 on the 17th.
    expect(formatDayTime(Date.UTC(2026, 11, 16, 4, 40), now, tokyo)).toBe("Yesterday, 13:40");
    expect(formatDayTime(Date.UTC(2026, 11, 14, 4, 40), now, tokyo)).toBe("14. Dez., 13:40");
  });
});

describe("recentRowView", () => {
  const base: RecentRun = { id: "r", tool: "merge-pdf", count: 2, at: 0, local: true, name: null, path: null, savedCount: 0, saved: false };

  it.each([
    ["never saved", {}, true, { badgeExt: undefined, title: "Not saved from Vorn", toolName: "Merge PDF", saved: false, action: { kind: "run-again", url: "/pdf-tools/merge-pdf/" } }],
    ["saved, in the host", { name: "m.pdf", path: "/d/m.pdf", savedCount: 1, saved: true }, true, { badgeExt: "pdf", title: "m.pdf", toolName: "Merge PDF", saved: true, action: { kind: "reveal", path: "/d/m.pdf" } }],
    ["three saved, outside the host", { name: "a.docx", path: "/d/a.docx", savedCount: 3, saved: true }, false, { badgeExt: "docx", title: "a.docx + 2 more", toolName: "Merge PDF", saved: true, action: { kind: "run-again", url: "/pdf-tools/merge-pdf/" } }],
    ["an unknown tool with a saved name without extension", { tool: "old-tool", name: "notes", path: null, savedCount: 1, saved: true }, true, { badgeExt: "file", title: "notes", toolName: "old-tool", saved: true, action: { kind: "none" } }],
  ])("%s", (_, fields, native, expected) => {
    expect(recentRowView({ ...base, ...fields } as RecentRun, native)).toEqual(expected);
  });
});
