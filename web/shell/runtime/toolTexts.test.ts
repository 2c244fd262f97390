import { describe, expect, it } from "vitest";
import { findTool } from "./catalogue";
import { filesPerRun, toolEntry } from "./registry";
import {
  acceptLabel,
  dropHint,
  dropNoun,
  dropTitle,
  intakeFiles,
  longPaste,
  matchesAccept,
  activityLine,
  progressLabel,
  progressStepToAnnounce,
  resultsNote,
  runButtonLabel,
  runNotes,
  textEntryView,
  textResultView,
  uniqueResultNames,
  type ToolView,
} from "./toolTexts";
import { countNoun, formatBytes } from "../../toolkit/format";
import { toolView } from "./toolPageView";

const view = (slug: string): ToolView => toolView(findTool(slug)!);
const file = (name: string, type = "", bytes = "x") => new File([bytes], name, { type });

describe("matchesAccept", () => {
  it.each([
    ["a.pdf", "application/pdf", ".pdf", true],
    ["A.PDF", "", " .PDF ", true],
    ["a.png", "image/png", ".pdf", false],
    ["a.png", "image/png", "image/*", true],
    ["photo.JPG", "", "image/*", true],
    ["photo.raw", "", "image/*", false],
    ["clip.mp4", "", "video/*", false],
    ["notes.txt", "text/plain", "", true],
    ["notes.txt", "text/plain", " , ", true],
    ["notes.txt", "text/plain", "text/plain", true],
    ["a.heif", "", ".heic,.heif", true],
  ])("%s (%s) against %j is %s", (name, type, accept, expected) => {
    expect(matchesAccept({ name, type }, accept)).toBe(expected);
  });
});

describe("texts", () => {
  it("acceptLabel, countNoun and formatBytes", () => {
    expect([".pdf", ".heic,.heif", ".jpg,.jpeg,.png,.webp", "image/*", ""].map(acceptLabel)).toEqual([
      "PDF",
      "HEIC or HEIF",
      "JPG, JPEG, PNG or WEBP",
      "",
      "",
    ]);
    expect([0, 1, 3].map((n) => countNoun(n))).toEqual(["0 files", "1 file", "3 files"]);
    expect([1, 999, 1000, 1023, 1536, 1048576, 1048577, 5 * 1048576].map(formatBytes)).toEqual([
      "1 byte",
      "999 bytes",
      "1 KB",
      "1 KB",
      "2 KB",
      "1024 KB",
      "1.0 MB",
      "5.0 MB",
    ]);
  });

  it("drop titles, hints, button and progress labels per tool", () => {
    const rows: [string, string, string, number, string, string][] = [
      ["heic-to-jpg", "Drop HEIC files here", "HEIC → JPG · up to 50 files at a time", 3, "Convert 3 files to JPG", "Converting 3 files…"],
      ["image-to-pdf", "Drop images here", "Image → PDF · up to 50 files at a time", 1, "Convert 1 file to PDF", "Converting 1 file…"],
      ["merge-pdf", "Drop PDF files here", "up to 100 files at a time", 2, "Merge 2 files", "Merging 2 files…"],
      ["remove-pdf-pages", "Drop PDF files here", "one file", 1, "Remove pages", "Removing pages…"],
      ["document-viewer", "Drop a document, deck or spreadsheet here", "one file, up to 30 MB", 1, "Open 1 file", "Opening 1 file…"],
      ["doc-to-pdf", "Drop DOC files here", "DOC → PDF · up to 10 files, 30 MB each", 0, "Convert to PDF", "Converting…"],
      ["base64-encoder-decoder", "Drop your files here", "one file", 0, "Convert", "Converting…"],
      ["scan-qr-code", "Drop a photo of the QR code", "JPG, PNG or HEIC", 1, "Scan 1 file", "Scanning 1 file…"],
      ["scan-document", "Drop a photo of your document", "JPG, PNG or HEIC", 2, "Scan 2 files", "Scanning 2 files…"],
      ["crop-image", "Drop images here", "one file", 1, "Crop 1 file", "Cropping 1 file…"],
    ];
    for (const [slug, title, hint, n, button, progress] of rows) {
      const tool = view(slug);
      const perRun = filesPerRun(tool, toolEntry(slug));
      expect([dropTitle(tool), dropHint(tool, perRun), runButtonLabel(tool, n), progressLabel(tool, n)], slug).toEqual([
        title,
        hint,
        button,
        progress,
      ]);
    }
    expect(dropNoun({ accept: ".txt" })).toBe("your files");
    expect(progressLabel({ verb: "Frobnicate" }, 2)).toBe("Processing 2 files…");
  });

  it("results notes: local, typed text, online, document viewer", () => {
    const one = { fileCount: 1, onText: false, allLocal: false };
    expect(resultsNote(view("merge-pdf"), one)).toBe("Created on this computer. Nothing left it.");
    expect(resultsNote(view("base64-encoder-decoder"), { ...one, onText: true })).toBe(
      "Created on this computer. Nothing was sent anywhere.",
    );
    expect(resultsNote(view("pdf-reader"), one)).toBe("Opened on this computer. Nothing left it.");
    expect(resultsNote(view("doc-to-pdf"), one)).toBe("Your file was deleted from our server when the conversion finished.");
    expect(resultsNote(view("doc-to-pdf"), { ...one, fileCount: 3 })).toBe(
      "Your files were deleted from our server when the conversion finished.",
    );
    expect(resultsNote(view("pdf-to-txt-ocr"), { ...one, allLocal: true })).toBe("Created on this computer. Nothing left it.");
    expect(resultsNote(view("document-viewer"), one)).toMatch(/^Rendered for viewing\./);
  });
});

describe("intakeFiles", () => {
  const names = (files: File[]) => files.map((f) => f.name);

  it.each([
    // tool, files, current count, taken, notice, announcement
    ["pdf-to-jpg", ["a.pdf", "b.pdf", "c.pdf"], 0, ["a.pdf"], "This tool takes up to 1 file at a time.", "1 file added. This tool takes up to 1 file at a time."],
    ["merge-pdf", ["a.png", "b.pdf"], 0, ["b.pdf"], "Skipped 1 file that isn't PDF.", "1 file added. Skipped 1 file that isn't PDF."],
    ["scan-document", ["a.txt", "b.txt"], 0, [], "Skipped 2 files that aren't supported.", "Skipped 2 files that aren't supported."],
    ["scan-document", ["IMG.JPG"], 0, ["IMG.JPG"], "", "1 file added."],
    ["sign-pdf", ["new.pdf"], 1, ["new.pdf"], "", "1 file added."],
    ["scan-id-card", ["a.jpg", "b.jpg"], 1, ["a.jpg"], "This tool takes up to 2 files at a time.", "1 file added. This tool takes up to 2 files at a time."],
    ["scan-id-card", ["a.jpg", "x.txt"], 2, [], "Skipped 1 file that isn't supported. This tool takes up to 2 files at a time.", "Skipped 1 file that isn't supported. This tool takes up to 2 files at a time."],
  ])("%s takes %j with %i chosen", (slug, given, current, taken, notice, announcement) => {
    const tool = view(slug);
    const files = given.map((n) => file(n, n.endsWith(".pdf") ? "application/pdf" : n.endsWith(".txt") ? "text/plain" : ""));
    const intake = intakeFiles(files, tool.accept, filesPerRun(tool, toolEntry(slug)), current);
    expect([names(intake.taken), intake.notice, intake.announcement]).toEqual([taken, notice, announcement]);
  });

  it("a one-file tool replaces the chosen file", () => {
    expect(intakeFiles([file("b.pdf")], ".pdf", 1, 1).kept).toBe(0);
    expect(intakeFiles([file("b.pdf")], ".pdf", 5, 1).kept).toBe(1);
  });
});

describe("uniqueResultNames", () => {
  it.each([
    [["a.pdf", "A.PDF", "a.pdf"], ["a.pdf", "A (2).PDF", "a (3).pdf"]],
    [["photo.JPG", "photo.jpg"], ["photo.JPG", "photo (2).jpg"]],
    [[".env", ".env"], [".env", ".env (2)"]],
    [["a.png", "a.png", "a (2).png"], ["a.png", "a (2).png", "a (2) (2).png"]],
    [["a (2).png", "a.png", "a.png"], ["a (2).png", "a.png", "a (3).png"]],
    [["x.tar.gz", "x.tar.gz"], ["x.tar.gz", "x.tar (2).gz"]],
  ])("%j become %j", (given, expected) => {
    const named = uniqueResultNames(given);
    expect(named).toEqual(expected);
    expect(new Set(named.map((n) => n.toLowerCase())).size).toBe(named.length);
  });
});

describe("progress steps and notes", () => {
  it("announces 25 and 75 for 0.1, 0.3, 0.3, 0.8 and 1", () => {
    let last = 0;
    const said: number[] = [];
    for (const f of [0.1, 0.3, 0.3, 0.8, 1]) {
      const step = progressStepToAnnounce(Math.round(f * 100), last);
      if (step !== undefined) {
        said.push(step);
        last = step;
      }
    }
    expect(said).toEqual([25, 75]);
  });

  it.each([
    [0, "Writing the WEBP file…"],
    [12, "Writing the WEBP file… 12 s"],
    [75, "Writing the WEBP file… 1 min 15 s"],
    [135, "Writing the WEBP file… 2 min 15 s"],
  ])("the activity line after %i s reads %s", (seconds, line) => {
    expect(activityLine("Writing the WEBP file", seconds)).toBe(line);
  });

  it("keeps each distinct note once, in order", () => {
    expect(runNotes([{ note: "a", runNote: "skipped" }, { note: "a" }, { note: "" }, { note: "b" }])).toEqual(["a", "skipped", "b"]);
  });
});

describe("textResultView", () => {
  it("clips at 100000 characters and sizes the text area between 3 and 14 rows", () => {
    const long = textResultView("x".repeat(150000));
    expect([long.shown.length, long.clipped, long.clipNote]).toEqual([
      100000,
      true,
      "Showing the first 100,000 of 150,000 characters. Copy text and the download have all of it.",
    ]);
    expect(textResultView("one line").rows).toBe(3);
    expect(textResultView(Array(40).fill("l").join("\n")).rows).toBe(14);
    expect(textResultView("short").clipNote).toBe("");
  });
});

describe("the text box with a long paste", () => {
  const big = "A".repeat(8 * 1048576);

  it("shows the start of a text over 100,000 characters, read-only, and keeps the whole text", () => {
    expect(textEntryView("x".repeat(100000))).toEqual({ shown: "x".repeat(100000), clipped: false, note: "" });
    const long = textEntryView(big);
    expect([long.shown.length, long.shown.endsWith("…"), long.clipped, long.note]).toEqual([
      2001,
      true,
      true,
      "Showing the first 2,000 of 8,388,608 characters. The run uses all of it.",
    ]);
  });

  it.each([
    ["a short paste is the box's own", "abc", 1, 2, "xyz", null],
    ["a long paste into an empty box", "", 0, 0, big, big],
    ["a long paste over the selection", "head|tail", 4, 5, big, "head" + big + "tail"],
    ["a selection made backwards", "head|tail", 5, 4, big, "head" + big + "tail"],
    ["a paste that makes the text too long", "x".repeat(99999), 99999, 99999, "yz", "x".repeat(99999) + "yz"],
    ["a paste that replaces most of a long text", "x".repeat(100001), 0, 100001, "short", null],
  ])("%s", (_, text, start, end, pasted, expected) => {
    expect(longPaste(text, start, end, pasted)).toBe(expected);
  });
});
