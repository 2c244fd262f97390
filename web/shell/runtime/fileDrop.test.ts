import { describe, expect, it } from "vitest";
import { dragCarriesFiles, nextDragCount } from "./fileDrop";

describe("file drags", () => {
  it.each([
    [["Files"], true],
    [["text/uri-list", "text/html"], true],
    [["text/plain"], false],
    [[], false],
    [null, false],
  ])("types %j carry files: %s", (types, expected) => {
    expect(dragCarriesFiles(types)).toBe(expected);
  });

  it("counts nested enters and leaves, never below 0, and a drop resets", () => {
    const events = ["enter", "enter", "leave", "leave", "leave", "enter", "drop"] as const;
    const counts: number[] = [];
    let count = 0;
    for (const event of events) counts.push((count = nextDragCount(count, event)));
    expect(counts).toEqual([1, 2, 1, 0, 0, 1, 0]);
  });
});
