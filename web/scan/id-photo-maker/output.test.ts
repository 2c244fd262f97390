import { PDFDocument } from "@cantoo/pdf-lib";
import { describe, expect, test } from "vitest";

import { VornCreatorTag } from "../../documents/pdflib";

import { setScanMetadata } from "../scan-cut";
import { findFormat } from "./formats";
import { a4Grid, encodeIdPhoto, idPhotoStem, makeA4Sheet, setJpegDpi, sheet4x6Grid } from "./output";

describe("files", () => {
  const jfif = () =>
    new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xff, 0xd9]);
  test("the JFIF header says 300 dpi, added when missing", async () => {
    const set = new Uint8Array(await (await setJpegDpi(new Blob([jfif()]), 300)).arrayBuffer());
    expect([...set.subarray(13, 18)]).toEqual([1, 0x01, 0x2c, 0x01, 0x2c]);
    expect(set.length).toBe(jfif().length);
    const bare = new Uint8Array([0xff, 0xd8, 0xff, 0xdb, 0, 2, 0xff, 0xd9]);
    const added = new Uint8Array(await (await setJpegDpi(new Blob([bare]), 300)).arrayBuffer());
    expect([...added.subarray(0, 20)]).toEqual([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 1, 1, 0x2c, 1, 0x2c, 0, 0]);
    expect([...added.subarray(20)]).toEqual([0xff, 0xdb, 0, 2, 0xff, 0xd9]);
    const other = new Blob([new Uint8Array([0x89, 0x50])]);
    expect(await setJpegDpi(other, 300)).toBe(other);
  });

  test("encoding steps the quality down to the first that fits, and ends at 0.5 when none does", async () => {
    const jpegOfSize = (size: number) => {
      const bytes = new Uint8Array(size);
      bytes.set([0xff, 0xd8, 0xff, 0xdb]);
      return new Blob([bytes], { type: "image/jpeg" });
    };
    const tried: number[] = [];
    const surface = (sizeAt: (q: number) => number) =>
      ({ width: 600, height: 600, convertToBlob: async ({ quality }: { quality: number }) => (tried.push(quality), jpegOfSize(sizeAt(quality))) }) as unknown as OffscreenCanvas;
    const us = findFormat("us-2x2");
    const fits = await encodeIdPhoto(surface((q) => (q > 0.8 ? 300_000 : 200_000)), us);
    expect(tried).toEqual([0.95, 0.9, 0.85, 0.8]);
    expect(fits.size).toBe(200_000 + 18);
    tried.length = 0;
    const over = await encodeIdPhoto(surface(() => 250_000), us);
    expect(tried).toEqual([0.95, 0.9, 0.85, 0.8, 0.75, 0.7, 0.65, 0.6, 0.55, 0.5]);
    expect(over.size).toBeGreaterThan(240 * 1024);
  });

  test.each([
    ["us-2x2", 2, 12, "id-photo-50_8x50_8mm"],
    ["schengen", 8, 16, "id-photo-35x45mm"],
    ["NZ", 1, 4, "id-photo-76_2x101_6mm"],
  ])("%s: %i copies on 4 x 6 in, %i on A4, named %s", (id, on4x6, onA4, stem) => {
    const f = findFormat(id);
    const small = sheet4x6Grid(f);
    const a4 = a4Grid(f);
    expect(small.columns * small.rows).toBe(on4x6);
    expect(a4.columns * a4.rows).toBe(onA4);
    expect(idPhotoStem(f)).toBe(stem);
  });
});

describe("PDF maker tag", () => {
  // Only the SOF0 header that pdf-lib reads: 16 x 16, three channels.
  const JPEG_HEADER = new Uint8Array([
    0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xff, 0xd9,
  ]);

  test("the A4 sheet and the scans name the same creator, built from the web address setting", async () => {
    const sheet = await makeA4Sheet(new Blob([JPEG_HEADER], { type: "image/jpeg" }), findFormat("schengen"));
    const opened = await PDFDocument.load(await sheet.arrayBuffer(), { updateMetadata: false });
    const scan = await PDFDocument.create({ updateMetadata: false });
    setScanMetadata(scan, "Scan");
    expect(VornCreatorTag).toBe(`Vorn (${__VORN_WEB_ORIGIN__})`);
    expect(VornCreatorTag).toMatch(/^Vorn \(https:\/\/[^/]+\)$/);
    expect(opened.getCreator()).toBe(VornCreatorTag);
    expect(scan.getCreator()).toBe(VornCreatorTag);
    expect([opened.getProducer(), scan.getProducer()]).toEqual(["Vorn", "Vorn"]);
  });
});
