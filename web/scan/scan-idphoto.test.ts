import { PDFDocument } from "@cantoo/pdf-lib";
import { describe, expect, test } from "vitest";

import { VornCreatorTag } from "../pdf/pdflib";

import { overLimitNote } from "./id-photo-maker";
import { setScanMetadata } from "./scan-cut";
import { formatGroups, formatSummary } from "./id-photo-maker-editor";
import {
  a4Grid,
  boxMean,
  compositionNotes,
  cropWindow,
  findFormat,
  guidedFilter,
  idPhotoStem,
  makeA4Sheet,
  measureHead,
  NOTE_ESTIMATED,
  NOTE_SOFT,
  NOTE_TIGHT,
  NOTE_TOP,
  normaliseIdPhotoOptions,
  encodeIdPhoto,
  setJpegDpi,
  sheet4x6Grid,
  tileStarts,
} from "./scan-idphoto";

const plain = { background: "default", zoom: 1, dx: 0, dy: 0 };
const head = { eyeY: 500, centerX: 600, chinY: 640, crownY: 380 };

describe("ID-photo options and crop", () => {
  test.each([
    [{ zoom: 2 }, { zoom: 1.15 }],
    [{ background: "blue" }, { background: "default" }],
    [{ background: "#1B6DF4" }, { background: "#1B6DF4" }],
    [{ background: "keep" }, { background: "keep" }],
    [{ dy: -1, dx: "0.1" }, { dy: -0.15, dx: 0 }],
    [{ zoom: Number.NaN }, { zoom: 1 }],
  ])("%o reads as %o", (given, wanted) => {
    expect(normaliseIdPhotoOptions(given)).toMatchObject(wanted);
  });

  test("with an eye band the eyes land at its middle and the head fills the middle of its band", () => {
    const us = findFormat("us-2x2");
    const w = cropWindow(head, us, plain);
    const H = us.heightPx;
    expect((head.eyeY - w.top) * w.k).toBeCloseTo(0.375 * H, 6);
    expect(((head.chinY - head.crownY) * w.k) / H).toBeCloseTo(0.595, 6);
    expect((head.centerX - w.left) * w.k).toBeCloseTo(us.widthPx / 2, 6);
    // A tall head would touch the top: at least 3 % of the height stays above it.
    const tall = { ...head, crownY: 200, chinY: 560 };
    const t = cropWindow(tall, us, plain);
    expect((tall.crownY - t.top) * t.k).toBeCloseTo(0.03 * H, 6);
  });

  test("without an eye band 42 % of the space the head leaves lies above it; steps shift and scale", () => {
    const schengen = findFormat("schengen");
    const H = schengen.heightPx;
    const w = cropWindow(head, schengen, plain);
    const t = (0.711 + 0.8) / 2;
    expect((head.crownY - w.top) * w.k).toBeCloseTo((1 - t) * 0.42 * H, 6);
    const moved = cropWindow(head, schengen, { ...plain, dy: 0.1, dx: -0.1, zoom: 1.1 });
    const k = moved.k;
    expect(k / w.k).toBeCloseTo(1.1, 6);
    expect((head.crownY - moved.top) * k).toBeCloseTo((1 - t * 1.1) * 0.42 * H + 0.1 * H, 6);
    expect((head.centerX - moved.left) * k).toBeCloseTo(schengen.widthPx / 2 - 0.1 * schengen.widthPx, 6);
  });

  test("notes: soft, cropped close, little space above, estimated top, in that order", () => {
    expect(compositionNotes({ left: -10, top: -10, width: 100, height: 100, k: 2 }, 80, 80, false)).toEqual([NOTE_SOFT, NOTE_TIGHT, NOTE_TOP, NOTE_ESTIMATED]);
    expect(compositionNotes({ left: 0, top: -2, width: 100, height: 100, k: 1 }, 100, 104, true)).toEqual([]);
  });
});

describe("head measures", () => {
  const mw = 64;
  const mh = 64;
  const maskWithTop = (topRow: number) => {
    const m = new Float32Array(mw * mh);
    for (let y = topRow; y < mh; y++) for (let x = 16; x < 48; x++) m[y * mw + x] = 1;
    return m;
  };
  const eye = { x: 320, y: 300 };
  test.each([
    // mouth 60 below the eyes: chin at 1.55..1.85 R, clamped by the face box's bottom.
    ["measured in the mask", 15, 390, { chinY: 393, crownY: 155, crownMeasured: true }],
    ["too low: the 0.75 V floor", 27, 420, { chinY: 411, crownY: 300 - 0.75 * 111, crownMeasured: false }],
    ["too high: the estimate", 0, 500, { chinY: 411, crownY: 300 - 1.12 * 111, crownMeasured: false }],
  ])("%s", (_name, topRow, faceBottom, wanted) => {
    const got = measureHead(maskWithTop(topRow), mw, mh, 640, 640, eye, 360, faceBottom, 200);
    expect(got.chinY).toBeCloseTo(wanted.chinY, 6);
    expect(got.crownY).toBeCloseTo(wanted.crownY, 6);
    expect(got.crownMeasured).toBe(wanted.crownMeasured);
  });
  test("tile starts stride half a tile and end flush with the edge", () => {
    expect(tileStarts(1000, 400)).toEqual([0, 200, 400, 600]);
    expect(tileStarts(900, 400)).toEqual([0, 200, 400, 500]);
    expect(tileStarts(400, 400)).toEqual([0]);
  });
});

describe("filters", () => {
  test("box means clip at the borders", () => {
    const v = [1, 2, 3, 4, 5, 6];
    // 3 x 2, radius 1: every window is clipped.
    expect([...boxMean(v, 3, 2, 1)]).toEqual([3, 3.5, 4, 3, 3.5, 4]);
  });
  test("the guided filter keeps an edge of the guide that the input shares, and smooths a flat guide", () => {
    const w = 20;
    const h = 4;
    const guide = new Uint8Array(w * h * 4);
    const input = new Float64Array(w * h);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const on = x >= 10;
        guide.fill(on ? 255 : 0, (y * w + x) * 4, (y * w + x) * 4 + 3);
        input[y * w + x] = on ? 1 : 0;
      }
    }
    const q = guidedFilter(guide, input, w, h, 3, 0.0004);
    expect(q[9]!).toBeCloseTo(0, 2);
    expect(q[10]!).toBeCloseTo(1, 2);
    const flat = guidedFilter(new Uint8Array(w * h * 4).fill(128), input, w, h, 3, 0.0004);
    expect(flat[10]!).toBeGreaterThan(0.4);
    expect(flat[10]!).toBeLessThan(0.9);
  });
});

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

  test("editor texts: the summary, the search, the over-limit note", () => {
    expect(formatSummary(findFormat("us-2x2"))).toBe(
      "50.8 x 50.8 mm, 600 x 600 px at 300 dpi, up to 240 KB. Head (chin to top of hair) 25.4 to 35.1 mm.",
    );
    const de = formatGroups("de", findFormat("us-2x2"));
    expect(de.country.map((f) => f.id)).toContain("DE");
    expect(de.hidden).toBe(true);
    expect(formatGroups("", findFormat("us-2x2")).hidden).toBe(false);
    expect(overLimitNote(250_000, findFormat("us-2x2"))).toMatch(/^The photo is 245 KB even at the lowest quality, over this format's 240 KB limit\./);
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
