import { describe, expect, it } from "vitest";
import { imageTextResult, NO_TEXT_FOUND, ocrImageSize } from "./extract-text-ocr/extract-text-ocr";
import { assembleOcrLines } from "./bidi";
import { chooseRtlText, glyphBoxes, joinPageTexts, looksGarbled, mergeRecognised, textFromItems, visibleJoinedLength } from "./pdf-to-txt-ocr/pdf-to-txt-ocr";
import { OCR_CAUTION, type OcrPage } from "./ocr";

describe("images sent for recognition", () => {
  it.each([
    [3000, 2000, 3000, 2000],
    [5000, 2500, 4000, 2000],
    [2500, 5001, 2000, 4000],
    [1, 9000, 1, 4000],
  ])("%i × %i is drawn at %i × %i", (w, h, ew, eh) => {
    const size = ocrImageSize(w, h);
    expect([size.width, size.height]).toEqual([ew, eh]);
  });

  it("names the text after the user's file and notes the language and the caution", () => {
    const result = imageTextResult("Letter.heic", ["Dear Ada, this is the letter for you and the team.", ""]);
    expect(result.name).toBe("Letter.txt");
    expect(result.text).toBe("Dear Ada, this is the letter for you and the team.");
    expect(result.note).toBe(`Text in English. ${OCR_CAUTION}`);
  });

  it("says so when nothing was found, with no note", () => {
    const result = imageTextResult("blank.png", ["", ""]);
    expect(result.text).toBe(NO_TEXT_FOUND);
    expect(result.note).toBeUndefined();
  });
});

const item = (str: string, y: number, hasEOL = false) => ({ str, transform: [10, 0, 0, 10, 72, y], height: 10, hasEOL });

describe("a page's own text", () => {
  it("breaks lines at a new baseline or an end-of-line flag and tidies", () => {
    expect(textFromItems([item("Hello ", 700), item("world", 700), item("Next ", 680), item("line  ", 680, true), item("", 660), item("End", 600)])).toBe(
      "Hello world\nNext line\nEnd",
    );
  });

  it("takes the glyph route's lines for a right-to-left page only when their length is close", () => {
    const kitab = "\u0643\u062a\u0627\u0628";
    expect(chooseRtlText(kitab, ["\ufedb\ufe98\ufe8e\ufe8f"])).toBe(kitab);
    expect(chooseRtlText(`${kitab} and more words here`, [kitab])).toBe(`${kitab} and more words here`);
    expect(chooseRtlText(kitab, null)).toBe(kitab);
  });

  it.each([
    ["ordinary text", "The quick brown fox jumps over the lazy dog", false],
    ["box drawing", "┌──────────┐ ±×÷ ∑∏∫ total", true],
    ["one odd symbol", "Price 12 × 3 = 36 euros for everything here", false],
    ["private-use glyphs", "\ue001\ue002\ue003\ue004abcd\nA normal line of text", true],
  ])("looksGarbled: %s", (_name, text, expected) => {
    expect(looksGarbled(text)).toBe(expected);
  });
});

describe("the text file of a PDF", () => {
  it("marks pages only when there are several", () => {
    expect(joinPageTexts(["Only page"])).toBe("Only page");
    expect(joinPageTexts(["One", "Two"])).toBe("--- Page 1 ---\n\nOne\n\n--- Page 2 ---\n\nTwo");
    expect(visibleJoinedLength(joinPageTexts(["", ""]))).toBe(0);
  });

  const answerPage = (page: number, text: string): OcrPage => ({
    page,
    width: 100,
    height: 100,
    engine: "paddle",
    lines: text ? [{ text, box: [0, 0, 100, 20], conf: 0.9 }] : [],
  });

  it("takes a recognised text where it reads better than the page's own", () => {
    const pages = [
      { text: "Typed page text", ocr: false, garbled: false },
      { text: "", ocr: true, garbled: false },
      { text: "┌──┐ a much longer garbled text", ocr: true, garbled: true },
      { text: "longer own text here", ocr: true, garbled: false },
      { text: "", ocr: true, garbled: false },
    ];
    const { texts, recognised } = mergeRecognised(pages, [answerPage(2, "Scanned words"), answerPage(3, "Short"), answerPage(4, "tiny")]);
    expect(texts).toEqual(["Typed page text", "Scanned words", "Short", "longer own text here", ""]);
    expect(recognised).toEqual(["Scanned words", "Short", "tiny"]);
  });
});

describe("glyphs of a right-to-left PDF page", () => {
  const OPS = { save: 1, restore: 2, transform: 3, beginText: 4, setTextMatrix: 5, moveText: 6, setFont: 7, showText: 8, setCharSpacing: 9 };
  const glyph = (unicode: string) => ({ unicode, width: 500, isSpace: unicode === " " });
  const SHALOM = "\u05e9\u05dc\u05d5\u05dd";
  const visual = (word: string) => Array.from(word).reverse().map(glyph);

  it("places glyphs by the text state and lays out rows in reading order", () => {
    const fns = [OPS.save, OPS.transform, OPS.beginText, OPS.setFont, OPS.setTextMatrix, OPS.showText, OPS.moveText, OPS.showText, OPS.restore];
    const args = [[], [2, 0, 0, 2, 0, 0], [], ["F1", -10], [1, 0, 0, 1, 50, 350], [[...visual(SHALOM), glyph(" "), ...Array.from("12", glyph)]], [0, -20], [Array.from("ok", glyph)], []];
    const boxes = glyphBoxes(fns, args, OPS, new Map([["F1", { fontMatrix: [0.001, 0, 0, 0.001, 0, 0] }]]))!;
    expect(boxes[0]).toEqual({ text: "\u05dd", x0: 100, x1: 110, y: 700, h: 20, opaque: false });
    expect(assembleOcrLines(boxes)).toEqual([`12 ${SHALOM}`, "ok"]);
  });

  it("gives none for a vertical font or a page without glyphs", () => {
    const fonts = new Map([["V", { vertical: true }]]);
    expect(glyphBoxes([OPS.setFont, OPS.showText], [["V", 10], [[glyph("a")]]], OPS, fonts)).toBeNull();
    expect(glyphBoxes([OPS.beginText], [[]], OPS, new Map())).toBeNull();
  });
});
