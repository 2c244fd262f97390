import { describe, expect, it } from "vitest";
import { imageTextResult, NO_TEXT_FOUND, ocrImageSize } from "./extract-text-ocr";
import { joinPageTexts, looksGarbled, mergeRecognised, textFromItems, visibleJoinedLength } from "./pdf-to-txt-ocr";
import { OCR_CAUTION, type OcrPage } from "./common";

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

  it("brings right-to-left pages to plain Arabic letters", () => {
    expect(textFromItems([item("\ufedb\ufe98\ufe8e\ufe8f", 700)])).toBe("\u0643\u062a\u0627\u0628");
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
