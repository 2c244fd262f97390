// own-modules: it replaces globals.
import { describe, expect, it, vi } from "vitest";

import { isHeifPhoto, jpegShownSize } from "../imaging/scan-decode";
import {
  fileKeys,
  filterOption,
  isUsableQuad,
  localPaper,
  orderedIndexes,
  pageOptions,
  paperOption,
  quadSize,
  rotateQuad,
} from "./scan-pipeline";

const file = (name: string, size = 3, lastModified = 7) => ({ name, size, lastModified });

describe("quad helpers", () => {
  it.each([
    ["a square", [0.1, 0.1, 0.9, 0.1, 0.9, 0.9, 0.1, 0.9], true],
    ["mirrored corner order", [0.9, 0.1, 0.1, 0.1, 0.1, 0.9, 0.9, 0.9], true],
    ["folded over (bow tie)", [0.1, 0.1, 0.9, 0.1, 0.1, 0.9, 0.9, 0.9], false],
    ["three corners on a line", [0, 0, 0.5, 0, 1, 0, 0, 1], false],
    ["all at one point", [0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5], false],
    ["under 1 % wide", [0.1, 0.1, 0.105, 0.1, 0.105, 0.9, 0.1, 0.9], false],
  ])("%s: usable %s", (_name, quad, usable) => {
    expect(isUsableQuad(quad)).toBe(usable);
  });

  it("measures in pixels with sizes and needs more than 4 px each way", () => {
    const quad = [0.1, 0.1, 0.139, 0.1, 0.139, 0.9, 0.1, 0.9];
    expect(quadSize(quad, 100, 200)).toEqual({ width: expect.closeTo(3.9, 9), height: expect.closeTo(160, 9) });
    expect(isUsableQuad(quad, 100, 200)).toBe(false);
    expect(isUsableQuad(quad, 1000, 200)).toBe(true);
    expect(quadSize([0, 0, 1, 0, 0.9, 1, 0.1, 1], 10, 10)).toEqual({ width: 10, height: expect.closeTo(Math.hypot(1, 10), 9) });
  });

  it("rotates corners clockwise, negative and large turns wrapping", () => {
    const quad = [1, 2, 3, 4, 5, 6, 7, 8];
    expect(rotateQuad(quad, 1)).toEqual([7, 8, 1, 2, 3, 4, 5, 6]);
    expect(rotateQuad(quad, -1)).toEqual([3, 4, 5, 6, 7, 8, 1, 2]);
    expect(rotateQuad(quad, 6)).toEqual(rotateQuad(quad, 2));
    expect(rotateQuad(quad, 0)).toEqual(quad);
  });
});

describe("options readers", () => {
  it("keys identical files apart and orders by the valid first mentions", () => {
    const files = [file("a.jpg"), file("b.jpg"), file("a.jpg"), file("c.jpg")];
    const keys = fileKeys(files);
    expect(keys).toEqual(["a.jpg|3|7", "b.jpg|3|7", "a.jpg|3|7#2", "c.jpg|3|7"]);
    const order = [keys[3], "unknown", 5, keys[2], keys[3], keys[0]];
    expect(orderedIndexes(files, { order })).toEqual([3, 2, 0, 1]);
    expect(orderedIndexes(files, { order: "nonsense" })).toEqual([0, 1, 2, 3]);
  });

  it.each([
    [{ rot: 5 }, { rot: 1 }],
    [{ rot: -1 }, { rot: 3 }],
    [{ rot: "2" }, { rot: 0 }],
    [{ rot: 1.6, quad: [0, 0, 1.0005, 0, 1, 1, 0, 1] }, { rot: 2, quad: [0, 0, 1.0005, 0, 1, 1, 0, 1] }],
    [{ quad: [0, 0, 1.002, 0, 1, 1, 0, 1] }, { rot: 0 }],
    [{ quad: [0, 0, 1, 0, 1, 1, 0] }, { rot: 0 }],
  ])("page entry %j reads as %j", (entry, expected) => {
    expect(pageOptions({ pages: { k: entry } }, "k")).toEqual(expected);
  });

  it("reads no page entry from missing or malformed pages", () => {
    expect(pageOptions({}, "k")).toEqual({});
    expect(pageOptions({ pages: [] }, "k")).toEqual({});
    expect(pageOptions({ pages: { k: 3 } }, "k")).toEqual({});
    expect(pageOptions({ pages: { other: {} } }, "toString")).toEqual({});
  });

  it("reads the filter with a fallback", () => {
    expect(filterOption({ filter: "bw" }, "enhance")).toBe("bw");
    expect(filterOption({ filter: "sepia" }, "enhance")).toBe("enhance");
  });
});

describe("local paper", () => {
  it.each([
    [{ languages: ["fr", "en-US"], language: "fr" }, "letter"],
    [{ languages: ["es-419"] }, "a4"],
    [{ languages: ["zh-Hans-CN"] }, "a4"],
    [{ languages: ["en_CA"] }, "letter"],
    [{ languages: [], language: "en-PH" }, "letter"],
    [{ languages: ["de-DE", "en-US"] }, "a4"],
    [{}, "a4"],
  ])("%j gives %s", (nav, paper) => {
    expect(localPaper(nav)).toBe(paper);
  });

  it("falls back to a4 when the languages cannot be read", () => {
    const broken = {
      get languages(): string[] {
        throw new Error("no");
      },
    };
    expect(localPaper(broken)).toBe("a4");
  });

  // The test's own navigator: Node's (22 and later) takes its language from the machine's locale.
  it.each([
    [{ languages: ["en-US"], language: "en-US" }, "letter"],
    [{ languages: ["de-DE"], language: "de-DE" }, "a4"],
    [undefined, "a4"],
  ])("without facts, the navigator %j gives %s", (nav, paper) => {
    vi.stubGlobal("navigator", nav);
    try {
      expect(localPaper()).toBe(paper);
      expect(paperOption("fit")).toBe(paper);
      expect(paperOption("letter")).toBe("letter");
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("HEIF photos", () => {
  const boxed = (brands: string[]) =>
    new Blob([new Uint8Array([0, 0, 0, 32]), "ftyp", ...brands, new Uint8Array(32)]) as Blob & { name?: string };
  it.each([
    [["heic"], true],
    [["isom", "0000", "mif1"], true],
    [["isom", "0000", "avc1", "mp41", "iso2", "avci"], true],
    [["isom", "0000", "avc1", "mp41", "iso2", "mp42", "avci"], false],
    [["avif"], false],
    [["isom", "mp41"], false],
  ])("brands %j: %s", async (brands, heif) => {
    expect(await isHeifPhoto(boxed(brands))).toBe(heif);
  });

  it("knows HEIF photos by name or type, and counts a read failure as not HEIF", async () => {
    expect(await isHeifPhoto(Object.assign(new Blob(["x"]), { name: "IMG_1.HEIC" }))).toBe(true);
    expect(await isHeifPhoto(new Blob(["x"], { type: "image/heif-sequence" }))).toBe(true);
    const unreadable = { name: "a.jpg", type: "", slice: () => ({ arrayBuffer: () => Promise.reject(new Error("gone")) }) };
    expect(await isHeifPhoto(unreadable as unknown as Blob)).toBe(false);
  });
});

describe("JPEG size as shown, from the header", () => {
  const segment = (marker: number, body: number[]) => [0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body];
  const frame = (marker = 0xc0, width = 4000, height = 3000) =>
    segment(marker, [8, height >> 8, height & 0xff, width >> 8, width & 0xff, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
  /** An APP1 Exif segment whose first directory holds the given entries: [tag, type, count, value]. */
  const exif = (big: boolean, entries: [number, number, number, number][]) => {
    const u16 = (v: number) => (big ? [v >> 8, v & 0xff] : [v & 0xff, v >> 8]);
    const u32 = (v: number) => (big ? [v >>> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff] : [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, v >>> 24]);
    const tiff = [...(big ? [0x4d, 0x4d, 0, 42] : [0x49, 0x49, 42, 0]), ...u32(8), ...u16(entries.length)];
    for (const [tag, type, count, value] of entries) tiff.push(...u16(tag), ...u16(type), ...u32(count), ...u16(value), 0, 0);
    return segment(0xe1, [...[..."Exif"].map((c) => c.charCodeAt(0)), 0, 0, ...tiff, ...u32(0)]);
  };
  const jfif = segment(0xe0, [0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0]);
  const scan = [0xff, 0xda, 0, 12, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3f, 0, 1, 2, 3, 0xff, 0xd9];
  const jpeg = (...parts: number[][]) => new Uint8Array([0xff, 0xd8, ...parts.flat()]);
  const landscape = { width: 4000, height: 3000 };
  const portrait = { width: 3000, height: 4000 };

  it.each<[string, Uint8Array, { width: number; height: number } | null]>([
    ["no orientation", jpeg(jfif, frame(), scan), landscape],
    ["progressive frame", jpeg(frame(0xc2), scan), landscape],
    ["orientation 3 keeps the sides", jpeg(exif(false, [[0x0112, 3, 1, 3]]), frame(), scan), landscape],
    ["orientation 6 swaps them", jpeg(exif(false, [[0x0110, 2, 4, 0], [0x0112, 3, 1, 6]]), frame(), scan), portrait],
    ["orientation 8, big-endian", jpeg(jfif, exif(true, [[0x0112, 3, 1, 8]]), frame(), scan), portrait],
    ["orientation 5 to 8 only", jpeg(exif(false, [[0x0112, 3, 1, 9]]), frame(), scan), landscape],
    ["an orientation that is not one SHORT is not read", jpeg(exif(false, [[0x0112, 4, 1, 6]]), frame(), scan), landscape],
    ["a later Exif segment counts when the first has none", jpeg(exif(false, []), exif(true, [[0x0112, 3, 1, 6]]), frame(), scan), portrait],
    ["fill bytes before a marker", jpeg([0xff, 0xff], frame(), scan), landscape],
    ["a Huffman table is not a frame", jpeg(segment(0xc4, [0, 1, 2]), frame(), scan), landscape],
    ["no frame before the scan", jpeg(jfif, scan, frame()), null],
    ["cut inside a segment", jpeg(frame()).subarray(0, 12), null],
    ["a zero side", jpeg(frame(0xc0, 0, 3000), scan), null],
    ["bytes between segments", jpeg(jfif, [0x00], frame(), scan), null],
    ["not a JPEG", new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 0, 0, 0]), null],
  ])("%s", (_name, bytes, size) => {
    expect(jpegShownSize(bytes)).toEqual(size);
  });
});
