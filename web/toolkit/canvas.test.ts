import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { createCanvas, fitBox, fitPixels } from "./canvas";
import { isImageComplete } from "../imaging/image";
import { QUALITY_BY_LEVEL } from "../imaging/encode";

describe("fitting rules", () => {
  it.each([
    [8000, 6000, 4729, 3547],
    [4097, 4096, 4096, 4095],
    [4096, 4096, 4096, 4096],
    [1, 20_000_000, 1, 18_317_868],
  ])("fitPixels(%i, %i) gives %i x %i", (w, h, fw, fh) => {
    const fit = fitPixels(w, h);
    expect([fit.width, fit.height]).toEqual([fw, fh]);
    expect(fit.scale).toBeCloseTo(w * h > 16_777_216 ? Math.sqrt(16_777_216 / (w * h)) : 1, 12);
  });

  it("fitBox never enlarges and rounds", () => {
    expect(fitBox(100, 50, 400, 400)).toEqual({ width: 100, height: 50, scale: 1 });
    expect(fitBox(1000, 333, 500, 500)).toEqual({ width: 500, height: 167, scale: 0.5 });
  });

  it("createCanvas refuses more than 16 megapixels before asking the platform", () => {
    expect(() => createCanvas(4097, 4096)).toThrow(expect.objectContaining({ code: "too_large" }));
    expect(() => createCanvas(1, 18_317_868)).toThrow(expect.objectContaining({ code: "too_large" }));
    // Node has neither kind of surface.
    expect(() => createCanvas(0.4, 0.4)).toThrow(expect.objectContaining({ code: "unsupported_browser" }));
  });

  it("quality levels", () => expect(QUALITY_BY_LEVEL).toEqual({ 0: 0.92, 1: 0.8, 2: 0.6 }));
});

describe("isImageComplete", () => {
  const dir = mkdtempSync(path.join(tmpdir(), "vorn-complete-"));
  // Real files from ImageMagick: a noisy picture so that JPEG entropy data holds FF 00 pairs.
  const make = (name: string, ...extra: string[]): Uint8Array => {
    const out = path.join(dir, name);
    execFileSync("/usr/bin/convert", ["-size", "64x48", "plasma:", "-seed", "3", "+noise", "Random", ...extra, out]);
    return new Uint8Array(readFileSync(out));
  };
  const jpeg = make("a.jpg", "-quality", "95");
  const restart = (() => {
    const ppm = make("r.ppm");
    return new Uint8Array(execFileSync("cjpeg", ["-restart", "1B", "-quality", "95"], { input: ppm }));
  })();
  const png = make("a.png");
  const webp = make("a.webp");
  const gif = make("a.gif");
  const bmp = make("a.bmp", "-type", "TrueColor");
  const cut = (bytes: Uint8Array, n: number) => bytes.subarray(0, bytes.length - n);
  const withTail = (bytes: Uint8Array) => new Uint8Array([...bytes, 1, 2, 3]);

  it("the fixtures hold what the checks walk over", () => {
    const hasPair = (b: Uint8Array, second: (x: number) => boolean) =>
      b.some((v, i) => v === 0xff && i + 1 < b.length && second(b[i + 1]!) && i > 200);
    expect(hasPair(jpeg, (x) => x === 0)).toBe(true);
    expect(hasPair(restart, (x) => x >= 0xd0 && x <= 0xd7)).toBe(true);
  });

  it.each([
    ["JPEG", jpeg, true],
    ["JPEG with restart markers", restart, true],
    ["JPEG with bytes after its end", withTail(jpeg), true],
    ["JPEG cut inside its entropy data", jpeg.subarray(0, Math.floor(jpeg.length * 0.7)), false],
    ["JPEG without its end marker", cut(jpeg, 2), false],
    ["JPEG whose first segment runs past the end", jpeg.subarray(0, 12), false],
    ["PNG", png, true],
    ["PNG without IEND", cut(png, 12), false],
    ["PNG cut inside a chunk", png.subarray(0, 60), false],
    ["WebP", webp, true],
    ["WebP one byte short", cut(webp, 1), false],
    ["GIF", gif, true],
    ["GIF without its trailer", cut(gif, 1), true],
    ["GIF cut inside the first picture", gif.subarray(0, Math.floor(gif.length / 2)), false],
    ["BMP", bmp, true],
    ["BMP one byte short", cut(bmp, 1), false],
    ["unknown bytes", new Uint8Array([1, 2, 3]), true],
  ])("%s: %s", (_label, bytes, complete) => {
    expect(isImageComplete(bytes)).toBe(complete);
  });

  it("BMP: 24-bit 100 x 100 with offset 54 needs 54 + 30,000 bytes, top-down measured by the absolute height", () => {
    const header = (height: number, size: number) => {
      const b = new Uint8Array(size);
      const v = new DataView(b.buffer);
      b.set([0x42, 0x4d]);
      v.setUint32(10, 54, true);
      v.setUint32(14, 40, true);
      v.setInt32(18, 100, true);
      v.setInt32(22, height, true);
      v.setUint16(28, 24, true);
      return b;
    };
    expect(isImageComplete(header(100, 30_054))).toBe(true);
    expect(isImageComplete(header(100, 30_053))).toBe(false);
    expect(isImageComplete(header(-100, 30_054))).toBe(true);
    expect(isImageComplete(header(-100, 30_053))).toBe(false);
  });
});
