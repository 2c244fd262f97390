import { describe, expect, it } from "vitest";
import { BADGE_BY_EXTENSION, bandColor, badgeGeometry, nameExtension, resolveBadge, sheetLook, whiteContrast } from "./badges";

describe("nameExtension", () => {
  it.each([
    ["Report.Final.PDF", "pdf"],
    ["archive.tar.gz", "gz"],
    ["notes", ""],
    ["file.abcdefghi", ""],
    ["file.abcdefgh", "abcdefgh"],
    ["photo.jpg ", ""],
    ["weird.pd-f", ""],
    [".env", "env"],
    ["trailing.", ""],
    ["Scan 2.PDF", "pdf"],
    ["café.jpé", ""],
  ])("%j gives %j", (name, ext) => {
    expect(nameExtension(name)).toBe(ext);
  });
});

describe("resolveBadge", () => {
  it("draws heic-to-png as PNG in front of HEIC, without action", () => {
    const badge = resolveBadge({ tool: "heic-to-png" });
    expect([badge.front.label, badge.back?.label, badge.action]).toEqual(["PNG", "HEIC", undefined]);
  });

  it("draws merge-pdf with a red plus", () => {
    const badge = resolveBadge({ tool: "merge-pdf" });
    expect([badge.front.label, badge.back?.label, badge.action, badge.actionColor]).toEqual(["PDF", "PDF", "+", "#e5484d"]);
  });

  it("uses the minus sign for remove-pdf-pages", () => {
    expect(resolveBadge({ tool: "remove-pdf-pages" }).action).toBe("\u2212");
  });

  it("falls back to a plain PDF sheet for other slugs", () => {
    const badge = resolveBadge({ tool: "no-such-thing" });
    expect([badge.front.label, badge.back, badge.action]).toEqual(["PDF", undefined, undefined]);
  });

  it("defaults to pdf without tool or ext, and to the primary action colour", () => {
    expect(resolveBadge({}).front.label).toBe("PDF");
    expect(resolveBadge({ ext: "png", action: "+" }).actionColor).toBe("#2563eb");
  });

  it.each([
    ["heif", "#2563eb", "lines", "HEIF"],
    ["file", "#2563eb", "lines", "FILE"],
    ["numbers", "#2563eb", "lines", "NUMB"],
    ["JPEG", "#0ea5e9", "image", "JPG"],
    ["xlsx", "#1f9d55", "grid", "XLS"],
    ["b64", "#475569", "lines", "64"],
  ])("sheet for %s", (key, color, art, label) => {
    expect(sheetLook(key)).toEqual({ color, art, label });
  });
});

describe("bandColor", () => {
  const rgb = (hex: string) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  const hue = (hex: string) => {
    const [r = 0, g = 0, b = 0] = rgb(hex);
    const max = Math.max(r, g, b), min = Math.min(r, g, b), d = max - min;
    const h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
    return (h * 60 + 360) % 360;
  };

  it("darkens the sky blue of JPG (white on it 2.77:1) just to 3:1, keeping its hue", () => {
    expect(whiteContrast(rgb("#0ea5e9"))).toBeLessThan(3);
    const band = bandColor("#0ea5e9");
    expect(whiteContrast(rgb(band))).toBeGreaterThanOrEqual(3);
    expect(whiteContrast(rgb(band))).toBeLessThan(3.1);
    expect(Math.abs(hue(band) - hue("#0ea5e9"))).toBeLessThan(2);
  });

  it("leaves every colour whose white label reads as it is, and gives every band 3:1", () => {
    for (const { color } of Object.values(BADGE_BY_EXTENSION)) {
      const band = bandColor(color);
      expect(whiteContrast(rgb(band))).toBeGreaterThanOrEqual(3);
      if (whiteContrast(rgb(color)) >= 3) expect(band).toBe(color);
    }
  });

  it("passes through what is not a six-digit colour", () => {
    expect(bandColor("red")).toBe("red");
  });
});

describe("badgeGeometry", () => {
  it("makes a 40 px badge without back 36.8 px wide, or 31.2 px when tight", () => {
    expect(badgeGeometry(40, false, false).boxWidth).toBe(36.8);
    expect(badgeGeometry(40, false, true).boxWidth).toBe(31.2);
    expect(badgeGeometry(40, true, true).boxWidth).toBe(36.8);
  });

  it("makes merge-pdf at 34 px: sheets 29.2 px high and an action circle of 12.9 px", () => {
    const g = badgeGeometry(34, true, false);
    expect([g.sheetHeight, g.actionSize]).toEqual([29.2, 12.9]);
  });

  it("derives the other measures from the sheet", () => {
    const g = badgeGeometry(40, false, false);
    expect(g).toMatchObject({
      sheetHeight: 40,
      sheetWidth: 31.2,
      fold: 8.7,
      inset: 4.4,
      bandHeight: 9.6,
      bandBottom: 3.2,
      labelSize: 6.5,
      artTop: 6.4,
      artHeight: 16,
      artRadius: 1.6,
      sheetRadius: 3.1,
      actionSize: 15.2,
      actionOffset: 3,
      actionFontSize: 8.8,
    });
    expect(g.outline).toBe("polygon(0 0, 72.1% 0, 100% 21.8%, 100% 100%, 0 100%)");
  });

  it("keeps the minimum sizes of small badges", () => {
    const g = badgeGeometry(20, false, false);
    expect([g.actionSize, g.sheetRadius, g.lineGap, g.lineHeight]).toEqual([12, 2, 1.5, 1.5]);
  });
});
