import { describe, expect, it } from "vitest";
import { HANDOFF_MAX_AGE_MS, handOffFiles, takeHandedOffFiles } from "./handoff";

const T0 = 1_700_000_000_000;
const file = (name: string) => new File(["x"], name);

describe("hand-off", () => {
  it.each([
    ["just made", 0, 1],
    ["a moment before expiry", HANDOFF_MAX_AGE_MS - 1, 1],
    ["at 60 seconds", HANDOFF_MAX_AGE_MS, 0],
  ])("gives the files once when %s", (_, age, expected) => {
    handOffFiles("merge-pdf", [file("a.pdf")], T0);
    expect(takeHandedOffFiles("merge-pdf", T0 + age)).toHaveLength(expected);
    expect(takeHandedOffFiles("merge-pdf", T0 + age)).toHaveLength(0);
  });

  it("keeps a hand-off meant for another tool, and an empty list clears it", () => {
    handOffFiles("merge-pdf", [file("a.pdf")], T0);
    expect(takeHandedOffFiles("split-pdf", T0)).toEqual([]);
    expect(takeHandedOffFiles("merge-pdf", T0)).toHaveLength(1);
    handOffFiles("merge-pdf", [file("a.pdf")], T0);
    handOffFiles("merge-pdf", [], T0);
    expect(takeHandedOffFiles("merge-pdf", T0)).toEqual([]);
  });
});
