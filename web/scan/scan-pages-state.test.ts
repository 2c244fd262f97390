import { describe, expect, it } from "vitest";

import { displayIndexes, staleOptionChanges, withPageEntry } from "./scan-pages-state";
import { fileKeys } from "./scan-pipeline";

const files = ["a", "b", "c"].map((name) => ({ name, size: 3, lastModified: 7 }));
const [a, b, c] = fileKeys(files) as [string, string, string];

describe("the scan pages editor's options", () => {
  it.each([
    ["a document in its stored order, the rest after", "document", 3, { order: [b] }, [1, 0, 2]],
    ["a card front then back", "id-card", 2, {}, [0, 1]],
    ["a card swapped", "id-card", 2, { swap: true }, [1, 0]],
    ["a card lists two sides at most", "id-card", 3, { swap: true }, [0, 1]],
    ["passport pages as added", "passport", 3, { order: [c] }, [0, 1, 2]],
  ] as const)("lists %s", (_case, mode, count, options, shown) => {
    expect(displayIndexes(files.slice(0, count), options, mode)).toEqual(shown);
  });

  it.each([
    ["nothing when nothing is stale", { pages: { [a]: {} }, order: [a], swap: true }, [a, b], {}],
    ["the entries and order of removed photos", { pages: { [a]: {}, gone: {} }, order: ["gone", a, 3] }, [a], { pages: { [a]: {} }, order: [a] }],
    ["a swap with one side left", { swap: true }, [a], { swap: false }],
  ])("drops %s", (_case, options, keys, changes) => {
    expect(staleOptionChanges(options, keys, keys.length)).toEqual(changes);
  });

  it("writes into one photo's entry and keeps the others", () => {
    const previous = { filter: "gray", pages: { [a]: { rot: 1 }, [b]: { rot: 2 } } };
    expect(withPageEntry(previous, a, { quad: [0, 0] })).toEqual({ filter: "gray", pages: { [a]: { rot: 1, quad: [0, 0] }, [b]: { rot: 2 } } });
    expect(withPageEntry({ pages: "junk" }, a, { rot: 3 })).toEqual({ pages: { [a]: { rot: 3 } } });
  });
});
