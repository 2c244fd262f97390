import { describe, expect, it } from "vitest";
import { accountInitial } from "./AccountChip";

describe("accountInitial", () => {
  it.each([
    ["ann@example.com", "A"],
    ["Zoe@example.com", "Z"],
    [null, "?"],
    ["", "?"],
  ])("%j shows %j", (email, initial) => {
    expect(accountInitial(email)).toBe(initial);
  });
});
