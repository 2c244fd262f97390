import { describe, expect, test } from "vitest";
import { parsePageSelection, selectPages } from "./conversion-pages";
import {
  describePageGroup,
  formatPageRanges,
  mergedName,
  mergeReadProgress,
  MERGE_READ_SHARE,
  pagesToKeep,
  parsePageGroups,
  removedName,
  resolveSplitGroups,
  SINGLE_READ_SHARE,
  splitName,
  toTransferableBuffer,
  workerShare,
  type SplitSpec,
} from "./pdf-tools-common";
import { describePages, parsePageRange } from "./pdf-printing";

const groups = (text: string, n: number) => parsePageGroups(text, n);
const ok = (g: number[][]) => ({ ok: true, groups: g });
const err = (error: string) => ({ ok: false, error });

describe("the three page grammars", () => {
  test.each([
    // parsePageGroups: strict, one group per piece, typed order.
    [groups, "1-3, 5, 8-", 10, ok([[1, 2, 3], [5], [8, 9, 10]])],
    [groups, "5-3", 10, err("5-3 runs backwards. Write it as 3-5.")],
    [groups, "0", 10, err("This PDF has 10 pages, so 0 isn't a page in it.")],
    [groups, "3–5", 10, ok([[3, 4, 5]])],
    [groups, "3—5", 10, ok([[3, 4, 5]])],
    [groups, "1 3", 10, err('"1 3" isn\'t a page or a range. Use numbers like 1-3, 5.')],
    [groups, "2, 2", 4, ok([[2], [2]])],
    [groups, "-3;;9", 10, ok([[1, 2, 3], [9]])],
    [groups, " , ;", 10, err("Enter the pages you want, for example 1-3, 5.")],
    [groups, "-", 10, err('"-" isn\'t a page or a range. Use numbers like 1-3, 5.')],
    [groups, "2", 1, err("This PDF has 1 page, so 2 isn't a page in it.")],
    // parsePageRange: lenient separators, swapped ranges, one set.
    [parsePageRange, "3 - 1 5", 6, { pages: [1, 2, 3, 5] }],
    [parsePageRange, "1—3", 6, { error: '"1—3" isn\'t a page or a range. Use numbers like 1-3, 5.' }],
    [parsePageRange, "7", 6, { error: 'This PDF has 6 pages, so "7" is out of range.' }],
    [parsePageRange, "0-2", 6, { error: "Page numbers start at 1." }],
    [parsePageRange, "  ", 6, { error: "Enter the pages to print, for example 1-3, 5." }],
    [parsePageRange, "4-, 1;1", 6, { pages: [1, 4, 5, 6] }],
    // parsePageSelection: "to", a lone mark means every page.
    [parsePageSelection, "2 to 4; 9", 10, { pages: [2, 3, 4, 9] }],
    [parsePageSelection, "-", 10, { pages: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10] }],
    [parsePageSelection, "4-2", 10, { pages: [2, 3, 4] }],
    [parsePageSelection, "12", 10, { error: "This PDF has 10 pages, so page 12 doesn't exist." }],
    [parsePageSelection, ";;;", 10, { error: "Enter the pages you want, for example 1-3, 5." }],
    [parsePageSelection, "2 TO 3", 3, { pages: [2, 3] }],
    [parsePageSelection, "two", 3, { error: '"two" isn\'t a page number or range. Use numbers like 1-3, 5.' }],
  ] as const)("%o on %o with %i pages", (parse, text, n, expected) => {
    expect((parse as (t: string, n: number) => unknown)(text, n)).toEqual(expected);
  });

  test("selectPages takes every page unless asked for a custom range", () => {
    expect(selectPages({ pages: "all", range: "2" }, 3)).toEqual({ pages: [1, 2, 3] });
    expect(selectPages({ pages: "custom", range: "2" }, 3)).toEqual({ pages: [2] });
    expect(selectPages({ pages: "custom" }, 3)).toEqual({ error: "Enter the pages you want, for example 1-3, 5." });
  });
});

describe("page formatters", () => {
  test.each([
    [describePageGroup, [7], "7"],
    [describePageGroup, [3, 4, 5], "3-5"],
    [describePageGroup, [1, 2, 3, 4, 5, 6], "1-6"],
    [describePageGroup, [1, 4, 9], "1,4,9"],
    [describePageGroup, [1, 3, 5, 7, 9, 11], "6-pages"],
    [formatPageRanges, [5, 1, 2, 3, 3], "1-3, 5"],
    [formatPageRanges, [], ""],
    [describePages, [1, 2, 3, 5], "1-3, 5"],
  ] as const)("%o of %o", (format, pages, expected) => {
    expect((format as (p: readonly number[]) => string)(pages)).toBe(expected);
  });
});

describe("page sets against the real page count", () => {
  const failure = (run: () => unknown) => {
    try {
      run();
    } catch (e) {
      return [(e as { code: string }).code, (e as { userMessage: string }).userMessage];
    }
    return null;
  };

  test.each([
    [{ mode: "every" }, 3, [[1], [2], [3]]],
    [{ mode: "ranges", ranges: "1-3, 5, 8-" }, 10, [[1, 2, 3], [5], [8, 9, 10]]],
    [{ mode: "pick", pages: [9, 1, 4, 4, 0, 11, 2.5] }, 10, [[1, 4, 9]]],
  ] as [SplitSpec, number, number[][]][])("split %o of %i pages", (spec, n, expected) => {
    expect(resolveSplitGroups(spec, n)).toEqual(expected);
  });

  test("split and removal failures carry the editors' sentences", () => {
    expect(failure(() => resolveSplitGroups({ mode: "ranges", ranges: "4-2" }, 5))).toEqual([
      "invalid_file",
      "4-2 runs backwards. Write it as 2-4.",
    ]);
    expect(failure(() => resolveSplitGroups({ mode: "pick", pages: [0, 6] }, 5))).toEqual([
      "invalid_file",
      "Pick at least one page to extract.",
    ]);
    expect(failure(() => pagesToKeep([], 5))).toEqual(["invalid_file", "Pick at least one page to remove."]);
    expect(failure(() => pagesToKeep([7, 1.5], 5))).toEqual(["invalid_file", "Pick at least one page to remove."]);
    expect(failure(() => pagesToKeep([1, 2, 3], 3))).toEqual([
      "invalid_file",
      "A PDF needs at least one page. Leave at least one page in.",
    ]);
  });

  test("pagesToKeep keeps the rest in order", () => {
    expect(pagesToKeep([4, 2, 2, 9], 5)).toEqual([1, 3, 5]);
  });
});

describe("output names and progress", () => {
  test.each([
    [mergedName("Report.final.PDF"), "Report.final-merged.pdf"],
    [mergedName("/tmp/ .pdf"), "file-merged.pdf"],
    [splitName("a.pdf", [2]), "a-page-2.pdf"],
    [splitName("a.pdf", [1, 2, 3]), "a-pages-1-3.pdf"],
    [splitName("a.pdf", [1, 4, 9]), "a-pages-1,4,9.pdf"],
    [splitName("a.pdf", [1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23]), "a-pages-12-pages.pdf"],
    [removedName("scan.pdf"), "scan-pages-removed.pdf"],
  ])("%s", (name, expected) => expect(name).toBe(expected));

  test("merge reads take the first 15 %, the worker the rest; single files 10 %", () => {
    [0.0375, 0.075, 0.1125, 0.15].forEach((p, i) => expect(mergeReadProgress(i, 4)).toBeCloseTo(p, 12));
    expect([0, 0.5, 1].map((p) => workerShare(MERGE_READ_SHARE, p))).toEqual([0.15, 0.575, 1]);
    expect([0, 0.5, 1].map((p) => workerShare(SINGLE_READ_SHARE, p))).toEqual([0.1, 0.55, 1]);
  });

  test("a byte array is sent as its own buffer only when it covers all of it", () => {
    const whole = new Uint8Array([1, 2, 3]);
    expect(toTransferableBuffer(whole)).toBe(whole.buffer);
    const part = new Uint8Array(whole.buffer, 1, 2);
    const copy = toTransferableBuffer(part);
    expect(copy).not.toBe(whole.buffer);
    expect([...new Uint8Array(copy)]).toEqual([2, 3]);
  });
});
