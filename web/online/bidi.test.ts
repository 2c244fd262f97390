import { describe, expect, it } from "vitest";
import {
  assembleOcrLines,
  bidiClass,
  detectPageDirection,
  fixAllahLigature,
  hasRtlText,
  lineDirection,
  normalizeArabicText,
  reorderLine,
  resolveBidiLevels,
  type LineBox,
  type Unit,
} from "./bidi";

const chars = (text: string): Unit[] => Array.from(text, (ch) => ({ text: ch }));
// Hebrew shalom, ש ל ו ם in reading order; on the page its last letter stands leftmost.
const SHALOM = "\u05e9\u05dc\u05d5\u05dd";
const onPage = (word: string) => Array.from(word).reverse().join("");
// Arabic kitab, ك ت ا ب.
const KITAB = "\u0643\u062a\u0627\u0628";

describe("bidiClass", () => {
  it.each(
    ([
    [0x35, "EN"],
    [0x61, "L"],
    [0x20, "WS"],
    [0x2d, "ES"],
    [0x25, "ET"],
    [0x2c, "CS"],
    [0x28, "ON"],
    [0x060c, "CS"],
    [0x20ac, "ET"],
    [0x2212, "ES"],
    [0x3000, "WS"],
    [0x0663, "AN"],
    [0x06f3, "EN"],
    [0x064e, "NSM"],
    [0x05d0, "R"],
    [0x0627, "AL"],
    [0xfeb4, "AL"],
    [0xfefc, "AL"],
    [0xfeff, "ON"],
    [0x200e, "L"],
    [0x200f, "R"],
    [0x4e2d, "L"],
    [0x0301, "NSM"],
    [0x2603, "ON"],
  ] as const).map(([cp, expected]) => [cp.toString(16).toUpperCase().padStart(4, "0"), expected, cp] as const),
  )("U+%s is %s", (_hex, expected, cp) => {
    expect(bidiClass(cp)).toBe(expected);
  });

  it("finds right-to-left text, but not in a lone byte-order mark", () => {
    expect(hasRtlText(`abc ${SHALOM}`)).toBe(true);
    expect(hasRtlText("\ufefb")).toBe(true);
    expect(hasRtlText("\ufeffabc")).toBe(false);
  });
});

describe("directions", () => {
  it.each([
    [chars("abc"), null, "ltr"],
    [chars("123"), null, "ltr"],
    [chars(SHALOM), null, "rtl"],
    [[...chars(SHALOM), { text: " " }, ...chars("ab"), { text: " " }, ...chars(SHALOM)], null, "rtl"],
    [[...chars("ab"), ...chars(SHALOM), ...chars("cd")], "rtl", "rtl"],
    [[...chars("ab"), ...chars(SHALOM), ...chars("cd")], null, "ltr"],
    [[...chars("a"), ...chars("\u05d0\u05d1")], null, "rtl"],
  ] as const)("lineDirection %#", (units, pageDir, expected) => {
    expect(lineDirection(units, pageDir)).toBe(expected);
  });

  it("guesses a page direction only from a clear majority of one-direction lines", () => {
    expect(detectPageDirection([chars(SHALOM), chars(KITAB), chars("abc")])).toBeNull();
    expect(detectPageDirection([chars(SHALOM), chars(KITAB), chars(SHALOM), chars("abc")])).toBe("rtl");
    expect(detectPageDirection([chars("ab"), chars("cd"), chars("12")])).toBe("ltr");
    expect(detectPageDirection([chars("ab")])).toBeNull();
  });
});

describe("resolveBidiLevels", () => {
  it("resolves Persian digits first in a right-to-left line before an Arabic letter as Arabic numbers", () => {
    expect(resolveBidiLevels(["EN", "EN", "WS", "AL"], 1)).toEqual([2, 2, 1, 1]);
    expect(resolveBidiLevels(["EN", "WS", "R"], 1)).toEqual([2, 1, 1]);
  });

  it("keeps separators between digits with them", () => {
    expect(resolveBidiLevels(["R", "EN", "CS", "EN", "R"], 1)).toEqual([1, 2, 2, 2, 1]);
    expect(resolveBidiLevels(["R", "EN", "CS", "R"], 1)).toEqual([1, 2, 1, 1]);
    expect(resolveBidiLevels(["L", "EN", "ET"], 0)).toEqual([0, 0, 0]);
  });
});

describe("reorderLine", () => {
  it.each([
    ["Hebrew word with digits", [...chars("123 "), ...chars(onPage(SHALOM))], "rtl", `${SHALOM} 123`],
    ["Arabic word with a Latin word", [...chars("PDF "), ...chars(onPage(KITAB))], "rtl", `${KITAB} PDF`],
    ["Hebrew inside a left-to-right line", [...chars("see "), ...chars(onPage(SHALOM)), ...chars(" now")], "ltr", `see ${SHALOM} now`],
    ["Latin only stays as joined", chars("a (b] c"), "ltr", "a (b] c"],
    ["brackets around an Arabic word are mirrored", [{ text: "(" }, ...chars(onPage(KITAB)), { text: ")" }], "rtl", `(${KITAB})`],
    ["unbalanced after mirroring keeps the plain order", [{ text: ")" }, ...chars(onPage(KITAB)), { text: "(" }], "rtl", `(${KITAB})`],
    ["nothing", [], "rtl", ""],
  ] as const)("%s", (_name, units, dir, expected) => {
    expect(reorderLine(units, dir)).toBe(expected);
  });

  it("keeps an opaque unit whole and never mirrors it", () => {
    expect(reorderLine([{ text: "(", opaque: true }, { text: KITAB, opaque: true }], "rtl")).toBe(`${KITAB}(`);
  });

  it("prefers the plain text when it is the balanced one", () => {
    // On the page: "(" Arabic ")" would mirror to balanced; here the mirrored one is unbalanced.
    const units = [...chars(onPage(KITAB)), { text: " " }, ...chars("(x)")];
    expect(reorderLine(units, "rtl")).toBe(`(x) ${KITAB}`);
  });
});

describe("Arabic clean-up", () => {
  it.each([
    ["presentation forms become letters", "\ufedb\ufe98\ufe8e\ufe8f", KITAB],
    ["the lam-alef ligature of forms B", "\ufefb", "\u0644\u0627"],
    ["Latin fi ligature", "\ufb01le", "file"],
    ["right-to-left mark removed", `a\u200fb${KITAB}\u200e`, `ab${KITAB}`],
    ["Farsi yeh becomes yeh in Arabic", "\u0639\u0644\u06cc", "\u0639\u0644\u064a"],
    ["Farsi yeh stays beside keheh", "\u06a9\u06cc", "\u06a9\u06cc"],
    ["a byte-order mark is no presentation form", "\ufeff\u0628", "\ufeff\u0628"],
  ])("%s", (_name, input, expected) => {
    expect(normalizeArabicText(input)).toBe(expected);
  });

  it.each([
    ["the ligature", "\ufdf2", "\u0627\u0644\u0644\u0647"],
    ["shadda and superscript alef move before heh", "\u0627\u0644\u0644\u0647\u0651\u0670", "\u0627\u0644\u0644\u0651\u0670\u0647"],
    ["no shadda, unchanged", "\u0627\u0644\u0644\u0647\u064e", "\u0627\u0644\u0644\u0647\u064e"],
    ["a lone fatha with superscript alef stays after heh", "\u0644\u0644\u0647\u0651\u064e\u0670", "\u0644\u0644\u0651\u0670\u0647\u064e"],
  ])("fixAllahLigature: %s", (_name, input, expected) => {
    expect(fixAllahLigature(input)).toBe(expected.normalize("NFC"));
  });
});

const glyphs = (text: string, y: number, x = 0, w = 10, h = 10): LineBox[] =>
  Array.from(text, (ch, i) => ({ text: ch, x0: x + i * w, x1: x + (i + 1) * w, y, h }));

describe("assembleOcrLines", () => {
  it("puts a blank line before a row further away than the median spacing", () => {
    const boxes = [...glyphs("ab", 0), ...glyphs("cd", 10), ...glyphs("ef", 20), ...glyphs("gh", 60)];
    expect(assembleOcrLines(boxes)).toEqual(["ab", "cd", "ef", "", "gh"]);
    // Two distances 10 and 40: the median is the lower one.
    expect(assembleOcrLines([...glyphs("a", 0), ...glyphs("b", 10), ...glyphs("c", 50)])).toEqual(["a", "b", "", "c"]);
  });

  it("spaces words by their gap, by a space hint, or always with words set", () => {
    const boxes: LineBox[] = [
      { text: "ab", x0: 0, x1: 20, y: 0, h: 10 },
      { text: "cd", x0: 22, x1: 42, y: 0, h: 10 },
      { text: "ef", x0: 46, x1: 66, y: 0, h: 10 },
    ];
    expect(assembleOcrLines(boxes)).toEqual(["abcd ef"]);
    expect(assembleOcrLines([...boxes, { text: " ", x0: 20, x1: 22, y: 0, h: 10 }])).toEqual(["ab cd ef"]);
    expect(assembleOcrLines(boxes, { words: true })).toEqual(["ab cd ef"]);
  });

  it("orders a Hebrew row with digits and drops a row of marks only", () => {
    const row = [...glyphs("123", 0), ...glyphs(onPage(SHALOM), 0, 40)];
    const marks: LineBox[] = [{ text: "\u0651\u064e", x0: 0, x1: 10, y: 100, h: 5 }];
    expect(assembleOcrLines([...row, ...marks])).toEqual([`${SHALOM} 123`]);
  });

  it("attaches a mark box to the nearest letter", () => {
    const boxes: LineBox[] = [...glyphs(onPage("\u0628\u0628"), 0), { text: "\u064e", x0: 12, x1: 18, y: -4, h: 4 }];
    expect(assembleOcrLines(boxes)).toEqual(["\u0628\u064e\u0628"]);
  });

  it("reads several rows into one right-to-left page", () => {
    const boxes = [...glyphs(onPage(SHALOM), 0), ...glyphs(onPage(KITAB), 20), ...glyphs(`(${onPage(KITAB)})`, 40)];
    expect(assembleOcrLines(boxes)).toEqual([SHALOM, KITAB, `(${KITAB})`]);
  });
});
