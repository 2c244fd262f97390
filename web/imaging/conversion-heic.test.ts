import { describe, expect, it } from "vitest";
import { heicSourcePixelLimit, isHeifFile } from "./conversion-heic";
import { isHeifTruncated } from "./heif-color";

const u32 = (v: number) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
const u16 = (v: number) => [(v >>> 8) & 255, v & 255];
const text = (s: string) => [...s].map((c) => c.charCodeAt(0));
const box = (type: string, body: number[]) => [...u32(body.length + 8), ...text(type), ...body];

/** ftyp, meta with an iloc of version 1 (4-byte offsets and lengths), then an mdat of `data` bytes. */
function heif(extents: { method: number; offset: number; length: number }[], data = 100): Uint8Array {
  const items = extents.flatMap((e, i) => [...u16(i + 1), ...u16(e.method), ...u16(0), ...u16(1), ...u32(e.offset), ...u32(e.length)]);
  const iloc = box("iloc", [1, 0, 0, 0, 0x44, 0x00, ...u16(extents.length), ...items]);
  const file = [...box("ftyp", [...text("heic"), 0, 0, 0, 0, ...text("mif1")]), ...box("meta", [0, 0, 0, 0, ...iloc]), ...box("mdat", new Array(data).fill(7))];
  return new Uint8Array(file);
}

describe("isHeifTruncated", () => {
  const whole = heif([{ method: 0, offset: 0, length: 1 }]).length;
  it.each([
    ["extents inside the data", heif([{ method: 0, offset: whole - 10, length: 10 }]), false],
    ["an extent one byte past the end", heif([{ method: 0, offset: whole - 10, length: 11 }]), true],
    ["an extent of construction method 1 is not judged", heif([{ method: 1, offset: whole, length: 999 }]), false],
    ["a cut top-level box", heif([{ method: 0, offset: 0, length: 1 }]).subarray(0, whole - 1), true],
    ["no ftyp", new Uint8Array(box("mdat", [1, 2, 3, 4])), false],
    ["shorter than 12 bytes", new Uint8Array([0, 0, 0, 8]), false],
  ])("%s", (_label, bytes, truncated) => expect(isHeifTruncated(bytes)).toBe(truncated));
});

describe("HEIF recognition and limits", () => {
  it.each([
    ["heic", true],
    ["MIF1", true],
    ["avif", true],
    ["isom", false],
  ])("brand %s", async (brand, expected) => {
    const head = new Uint8Array([0, 0, 0, 24, ...text("ftyp"), ...text(brand)]);
    expect(await isHeifFile(new Blob([head]))).toBe(expected);
  });

  it("photos from the iPhone family are held to 25 megapixels", () => {
    expect(heicSourcePixelLimit({ userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", maxTouchPoints: 0 })).toBe(64_000_000);
    expect(heicSourcePixelLimit({ userAgent: "Mozilla/5.0 (iPad; CPU OS 17_0)", maxTouchPoints: 5 })).toBe(25_000_000);
    expect(heicSourcePixelLimit({ userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", maxTouchPoints: 5 })).toBe(25_000_000);
    expect(heicSourcePixelLimit({ userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", maxTouchPoints: 0 })).toBe(64_000_000);
  });
});
