import { describe, expect, test } from "vitest";
import {
  buildTextIndex,
  findAnnouncement,
  findInPage,
  firstMatchFrom,
  itemMarks,
  normalizeQuery,
  stepMatch,
  type Match,
} from "./pdf-reader-find";

describe("find", () => {
  test("a query with two spaces finds words that are two items with a line end between them", () => {
    const index = buildTextIndex([{ str: "Then The", hasEOL: true }, { str: "Cat sat" }]);
    expect(index.text).toBe("then the cat sat");
    const matches = findInPage(index, normalizeQuery("  The  CAT "), 4);
    expect(matches).toEqual([{ page: 4, start: 5, end: 12 }]);
    // The match covers the end of the first item and the start of the second.
    expect(itemMarks(index, 0, matches, matches[0])).toEqual([{ from: 5, to: 8, current: true }]);
    expect(itemMarks(index, 1, matches, undefined)).toEqual([{ from: 0, to: 3, current: false }]);
  });

  test("occurrences are counted from one start to the next by the query's length", () => {
    const index = buildTextIndex([{ str: "aaaa\tbb" }]);
    expect(findInPage(index, "aa", 1).map((m) => m.start)).toEqual([0, 2]);
    expect(findInPage(index, "a b", 1)).toEqual([{ page: 1, start: 3, end: 6 }]);
    expect(findInPage(index, "", 1)).toEqual([]);
  });

  test("the first shown match is on or after the current page, and stepping wraps", () => {
    const matches: Match[] = [2, 5, 9].map((page) => ({ page, start: 0, end: 1 }));
    expect(firstMatchFrom(matches, 6)).toBe(2);
    expect(stepMatch(2, 3, 1)).toBe(0);
    expect(stepMatch(0, 3, -1)).toBe(2);
    expect(firstMatchFrom(matches, 10)).toBe(0);
    expect(firstMatchFrom([], 1)).toBe(-1);
  });

  test("the announcement keeps the typed case", () => {
    expect(findAnnouncement(1, " Cat ")).toBe("1 match for Cat.");
    expect(findAnnouncement(3, "Cat")).toBe("3 matches for Cat.");
    expect(findAnnouncement(0, "Dog")).toBe("No matches for Dog.");
  });
});
