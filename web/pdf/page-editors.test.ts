import { describe, expect, test } from "vitest";
import {
  invertPages,
  mergeBlockingReason,
  mergeSummary,
  removalFromText,
  removeBlockingReason,
  removeOutcome,
  splitBlockingReason,
  splitOutcome,
  togglePage,
  type MergeItem,
  type ProbeStatus,
} from "./page-editors";

const ok = (pages: number): ProbeStatus => ({ status: "ok", pages });
const locked: ProbeStatus = { status: "password", wrong: false };
const item = (probe: ProbeStatus | undefined, skipped = false, key = String(Math.random())): MergeItem => ({ key, skipped, probe });

describe("merge editor", () => {
  test.each([
    [[item(ok(2)), item(locked)], "Enter the password for each locked PDF, or skip it."],
    [[item(ok(2)), item(locked, true)], "Add at least two PDFs to merge them into one."],
    [[item(ok(2)), item({ status: "invalid" }, true), item(ok(1))], "Remove the files we can't read, then merge."],
    [[item(ok(2)), item({ status: "checking" })], "Checking the files…"],
    [[item(ok(2)), item(undefined)], "Checking the files…"],
    [[item(ok(2)), item(ok(3))], null],
  ])("%#: blocked with %o", (items, reason) => expect(mergeBlockingReason(items)).toBe(reason));

  test.each([
    [[item(ok(2)), item(ok(3))], "2 files · 5 pages in total"],
    [[item(ok(1))], "1 file · 1 page in total"],
    [[item(ok(2)), item(locked)], "2 files"],
    [[item(ok(2)), item(locked, true)], "2 files · 2 pages in total"],
  ])("%#: summary %s", (items, text) => expect(mergeSummary(items)).toBe(text));
});

describe("split editor", () => {
  const s = (over: Partial<Parameters<typeof splitOutcome>[0]>) => ({ status: "ok" as const, count: 10, mode: "every" as const, ranges: "", picked: [], ...over });
  test.each([
    [s({ status: "password" }), "Enter the PDF's password first."],
    [s({ status: "invalid" }), "We couldn't read this PDF. Pick a different file."],
    [s({ status: "loading" }), "Reading the PDF…"],
    [s({ mode: "ranges", ranges: "5-3" }), "5-3 runs backwards. Write it as 3-5."],
    [s({ mode: "pick", picked: [11] }), "Pick at least one page."],
    [s({ count: 1 }), "This PDF has only one page, so there is nothing to split."],
    [s({}), null],
  ])("%#: blocked with %o", (state, reason) => expect(splitBlockingReason(state)).toBe(reason));

  test.each([
    [s({}), "Creates 10 PDFs, one for each page."],
    [s({ count: 21 }), "Creates 21 PDFs, one for each page. Each one downloads on its own, so Page ranges is quicker for long files."],
    [s({ mode: "ranges", ranges: "1-3, 5" }), "Creates 2 PDFs: pages 1-3, page 5."],
    [s({ mode: "ranges", ranges: "1" }), "Creates 1 PDF: page 1."],
    [s({ mode: "ranges", ranges: "1,2,3,4,5,6,7,8" }), "Creates 8 PDFs: page 1, page 2, page 3, page 4, page 5, page 6, …."],
    [s({ mode: "pick", picked: [3, 1, 3] }), "Creates 1 PDF with 2 pages."],
  ])("%#: outcome", (state, line) => expect(splitOutcome(state)).toBe(line));
});

describe("remove editor", () => {
  test("typing marks pages; an invalid text keeps the previous marks; tapping rewrites", () => {
    expect(removalFromText("2, 5-7", 10, [])).toEqual([2, 5, 6, 7]);
    expect(togglePage([2, 5, 6, 7], 3)).toEqual([2, 3, 5, 6, 7]);
    expect(removalFromText("2, x", 10, [2, 3])).toEqual([2, 3]);
    expect(removalFromText("  ", 10, [2, 3])).toEqual([]);
    expect(invertPages([1, 3], 4)).toEqual([2, 4]);
  });

  const r = (over: Partial<Parameters<typeof removeOutcome>[0]>) => ({ status: "ok" as const, count: 4, ranges: "", remove: [], ...over });
  test.each([
    [r({ ranges: "2, x", remove: [2] }), '"x" isn\'t a page or a range. Use numbers like 1-3, 5.', "Removes 1 page. The new PDF keeps 3 pages, in their original order."],
    [r({}), "Pick at least one page to remove.", ""],
    [r({ remove: [1, 2, 3, 4] }), "A PDF needs at least one page. Leave at least one page in.", "That is every page. Leave at least one page in."],
    [r({ remove: [1, 2, 3] }), null, "Removes 3 pages. The new PDF keeps 1 page, in their original order."],
  ])("%#: reason and outcome", (state, reason, line) => {
    expect(removeBlockingReason(state)).toBe(reason);
    expect(removeOutcome(state)).toBe(line);
  });
});
