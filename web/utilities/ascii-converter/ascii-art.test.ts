import { describe, expect, it } from "vitest";
import { widthOnCommit, widthWhileTyping } from "./ascii-converter-editor";
import {
  ASCII_CHARSETS,
  asciiFromPixels,
  asciiGrid,
  normalizeAsciiOptions,
  supersampling,
  type AsciiOptions,
} from "./ascii-art";

/** RGBA of a picture `w` × `h` whose pixel is `gray(x, y)` (opaque). */
function picture(w: number, h: number, gray: (x: number, y: number) => number): Uint8Array {
  const rgba = new Uint8Array(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const v = gray(x, y);
      rgba.set([v, v, v, 255], (y * w + x) * 4);
    }
  }
  return rgba;
}

/** Ten vertical bands from black to white, each 8 px wide: 80 × 40, sampled 1:1. */
const BANDS = picture(80, 40, (x) => Math.round((255 * Math.floor(x / 8)) / 9));

function art(rgba: Uint8Array, w: number, h: number, options: Partial<AsciiOptions>): string {
  const o: AsciiOptions = { width: 100, charset: "standard", invert: false, ...options };
  const grid = asciiGrid(w, h, o.width);
  const k = supersampling(w, grid.columns);
  // The sampling canvas is the picture itself when it is columns × k by rows × 2k.
  expect([grid.columns * k, grid.rows * 2 * k]).toEqual([w, h]);
  return asciiFromPixels(rgba, grid, k, o);
}

const repeatEach = (chars: string[], times: number) => chars.map((c) => c.repeat(times)).join("");

describe("ASCII art of a fixed picture", () => {
  // Band i (0 black … 9 white) at darkness 1 − i/9.
  const detailedIndex = [69, 61, 54, 46, 38, 31, 23, 15, 8, 0];
  const blocksIndex = [4, 4, 3, 3, 2, 2, 1, 1, 0, 0]; // round((1 − i/9) × 4)
  const ramps = {
    standard: [9, 8, 7, 6, 5, 4, 3, 2, 1, 0].map((i) => ASCII_CHARSETS.standard[i]!),
    detailed: detailedIndex.map((i) => ASCII_CHARSETS.detailed[i]!),
    blocks: blocksIndex.map((i) => ASCII_CHARSETS.blocks[i]!),
  };
  const golden: [number, number, number][] = [
    // width, columns per band, rows
    [20, 2, 5],
    [40, 4, 10],
    [80, 8, 20],
    [300, 8, 20],
  ];

  for (const charset of ["standard", "detailed", "blocks"] as const) {
    it.each(golden)(`${charset} at width %i: %i characters a band, %i lines`, (width, perBand, rows) => {
      const line = repeatEach(ramps[charset], perBand).replace(/ +$/, "");
      expect(art(BANDS, 80, 40, { width, charset })).toBe(`${line}\n`.repeat(rows));
      const inverted = repeatEach([...ramps[charset]].reverse(), perBand).replace(/ +$/, "");
      expect(art(BANDS, 80, 40, { width, charset, invert: true })).toBe(`${inverted}\n`.repeat(rows));
    });
  }

  it("gives the standard line exactly", () => {
    expect(art(BANDS, 80, 40, { width: 20 }).split("\n")[0]).toBe("@@%%##**++==--::..");
  });

  it("a plain white picture is only line feeds, a black one the darkest character; invert swaps them", () => {
    const white = picture(40, 20, () => 255);
    const black = picture(40, 20, () => 0);
    expect(art(white, 40, 20, { width: 20 })).toBe("\n".repeat(5));
    expect(art(black, 40, 20, { width: 20 })).toBe(`${"@".repeat(20)}\n`.repeat(5));
    expect(art(white, 40, 20, { width: 20, invert: true })).toBe(`${"@".repeat(20)}\n`.repeat(5));
    expect(art(black, 40, 20, { width: 20, invert: true })).toBe("\n".repeat(5));
  });

  it("stretches a low-contrast picture over the whole ramp", () => {
    const dull = picture(80, 40, (x) => (x < 40 ? 100 : 140));
    expect(art(dull, 80, 40, { width: 20 }).split("\n")[0]).toBe("@".repeat(10));
    const flat = picture(80, 40, (x) => (x < 40 ? 120 : 125)); // a range under 0.04 stays
    expect(art(flat, 80, 40, { width: 20 }).split("\n")[0]).toBe("+".repeat(20));
  });
});

describe("the grid", () => {
  it.each([
    [1000, 1000, 100, 100, 50],
    [10, 10, 100, 10, 5],
    [100, 5000, 300, 24, 600],
    [1200, 900, 100, 100, 38],
    [3000, 10, 20, 20, 1],
  ])("%i × %i at width %i gives %i columns and %i rows", (w, h, width, columns, rows) => {
    expect(asciiGrid(w, h, width)).toEqual({ columns, rows });
  });

  it("samples up to 4 pixels across a character", () => {
    expect(supersampling(1200, 100)).toBe(4);
    expect(supersampling(150, 100)).toBe(1);
    expect(supersampling(10, 10)).toBe(1);
  });
});

describe("options", () => {
  it.each([
    [{ width: 500 }, { width: 300, charset: "standard", invert: false }],
    [{ width: "abc" }, { width: 100, charset: "standard", invert: false }],
    [{ width: "57.6", charset: "blocks", invert: true }, { width: 58, charset: "blocks", invert: true }],
    [{ width: 3, charset: "fancy", invert: "yes" }, { width: 20, charset: "standard", invert: false }],
  ])("%j becomes %j", (options, expected) => {
    expect(normalizeAsciiOptions(options)).toEqual(expected);
  });

  it("has ramps of 10, 70 and 5 characters from a space", () => {
    expect([ASCII_CHARSETS.standard.length, ASCII_CHARSETS.detailed.length, ASCII_CHARSETS.blocks.length]).toEqual([10, 70, 5]);
    for (const ramp of Object.values(ASCII_CHARSETS)) expect(ramp[0]).toBe(" ");
    expect(ASCII_CHARSETS.detailed.slice(26, 30).join("")).toBe("(|\\/");
    expect(ASCII_CHARSETS.detailed.at(-1)).toBe("$");
  });

  it.each([
    ["15", undefined, 20],
    ["120", 120, 120],
    ["301", undefined, 300],
    ["12.4", undefined, 20],
    ["", undefined, undefined],
    ["-", undefined, undefined],
  ])("typing %j applies %j at once and %j on leaving the field", (draft, typing, commit) => {
    expect(widthWhileTyping(draft)).toBe(typing);
    expect(widthOnCommit(draft)).toBe(commit);
  });
});
