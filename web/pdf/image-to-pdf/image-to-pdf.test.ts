import { deflateSync } from "node:zlib";
import { describe, expect, test } from "vitest";
import { PDFDocument } from "@cantoo/pdf-lib";
import type { RunContext } from "../../toolkit/contract";
import {
  imageToPdfOptions,
  marginPt,
  moveInOrder,
  normalizeOrder,
  orderAfterFilesChange,
  pageSizeFor,
  placeImage,
} from "../conversion-options";
import engine, { prepareImageForPdf, readJpegInfo } from "./image-to-pdf";
import { dragPosition, extensionLabel, keyTarget } from "./image-to-pdf-order-state";

// ---- small files made by hand ------------------------------------------------------------------

const segment = (marker: number, data: number[]) => [0xff, marker, (data.length + 2) >> 8, (data.length + 2) & 0xff, ...data];

function exif(orientation: number, little: boolean): number[] {
  const u16 = (v: number) => (little ? [v & 0xff, v >> 8] : [v >> 8, v & 0xff]);
  const u32 = (v: number) => (little ? [v & 0xff, (v >> 8) & 0xff, 0, 0] : [0, 0, (v >> 8) & 0xff, v & 0xff]);
  const tiff = [...(little ? [0x49, 0x49] : [0x4d, 0x4d]), ...u16(42), ...u32(8), ...u16(1), ...u16(274), ...u16(3), ...u32(1), ...u16(orientation), 0, 0, ...u32(0)];
  return segment(0xe1, [...[..."Exif"].map((c) => c.charCodeAt(0)), 0, 0, ...tiff]);
}

/** A structurally whole JPEG of w x h with `components` colour components (not decodable). */
function jpeg({ w = 40, h = 30, components = 3, sof = 0xc0, orientation, little = false }: {
  w?: number; h?: number; components?: number; sof?: number; orientation?: number; little?: boolean;
} = {}): Uint8Array {
  const frame = [8, h >> 8, h & 0xff, w >> 8, w & 0xff, components];
  for (let c = 0; c < components; c++) frame.push(c + 1, 0x11, 0);
  const scan = [components];
  for (let c = 0; c < components; c++) scan.push(c + 1, 0);
  scan.push(0, 63, 0);
  return new Uint8Array([
    0xff, 0xd8,
    ...(orientation === undefined ? [] : exif(orientation, little)),
    ...segment(0xdb, new Array(65).fill(1)),
    ...segment(sof, frame),
    ...segment(0xda, scan),
    0x12, 0x34, 0xff, 0x00, 0x56,
    0xff, 0xd9,
  ]);
}

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  out.set([...type].map((c) => c.charCodeAt(0)), 4);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

/** A real RGBA PNG of w x h, half transparent. */
function png(w: number, h: number): Uint8Array {
  const head = new Uint8Array(13);
  const view = new DataView(head.buffer);
  view.setUint32(0, w);
  view.setUint32(4, h);
  head.set([8, 6, 0, 0, 0], 8);
  const rows = new Uint8Array(h * (1 + w * 4));
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) rows.set([200, 10, 10, x < w / 2 ? 255 : 0], y * (1 + w * 4) + 1 + x * 4);
  const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", head), chunk("IDAT", deflateSync(rows)), chunk("IEND", new Uint8Array())];
  return new Uint8Array(parts.flatMap((p) => [...p]));
}

const fileOf = (bytes: Uint8Array, name: string, type = "") => new File([bytes as BlobPart], name, { type });

function context(files: File[], options: Record<string, unknown> = {}, quality: 0 | 1 | 2 = 0): RunContext & { progress: number[] } {
  const progress: number[] = [];
  return { files, options, quality, signal: new AbortController().signal, onProgress: (p) => progress.push(p), onStage: () => {}, progress };
}

// ---- layout ------------------------------------------------------------------------------------

describe("page sizes and placement", () => {
  const round = (v: number) => Math.round(v * 100) / 100;
  test.each([
    ["A4, auto, wide photo", { pageSize: "a4", orientation: "auto", margin: "small" }, 4000, 3000, [841.89, 595.28], [745.71, 559.28]],
    ["A4, auto, tall photo", { pageSize: "a4", orientation: "auto", margin: "none" }, 3000, 4000, [595.28, 841.89], [595.28, 793.71]],
    ["Letter, portrait forced on a wide photo", { pageSize: "letter", orientation: "portrait", margin: "large" }, 4000, 3000, [612, 792], [540, 405]],
    ["Letter, landscape forced on a tall photo", { pageSize: "letter", orientation: "landscape", margin: "none" }, 300, 400, [792, 612], [459, 612]],
    ["fit, no margin", { pageSize: "fit", orientation: "landscape", margin: "none" }, 1000, 2000, [420.945, 841.89], [420.945, 841.89]],
    ["fit, large margin, a small picture grows", { pageSize: "fit", orientation: "auto", margin: "large" }, 100, 50, [913.89, 492.95], [841.89, 420.95]],
  ] as const)("%s", (_name, options, w, h, page, drawn) => {
    const size = pageSizeFor(options, w, h);
    expect([round(size.width), round(size.height)]).toEqual(page.map(round));
    const place = placeImage(size, marginPt(options.margin), w, h);
    expect([round(place.width), round(place.height)]).toEqual(drawn.map(round));
    // Centred on the page.
    expect(place.x * 2 + place.width).toBeCloseTo(size.width, 6);
    expect(place.y * 2 + place.height).toBeCloseTo(size.height, 6);
  });

  test("unknown values count as their defaults: A4, auto, small margins", () => {
    expect(imageToPdfOptions({ pageSize: "tabloid", orientation: "sideways", margin: "huge", order: "x", password: 3 })).toEqual({
      pageSize: "a4", orientation: "auto", margin: "small", order: [], password: "",
    });
    expect(marginPt("huge")).toBe(18);
  });
});

describe("page order", () => {
  test.each([
    [[2, 0, 1], 3, [2, 0, 1]],
    [[0, 0, 1], 3, [0, 1, 2]],
    [[0, 1], 3, [0, 1, 2]],
    [[0, 1, 3], 3, [0, 1, 2]],
    [[0, 1.5, 2], 3, [0, 1, 2]],
    ["nope", 2, [0, 1]],
    [[], 0, []],
  ] as const)("normalizeOrder(%j, %i) is %j", (order, count, expected) => {
    expect(normalizeOrder(order, count)).toEqual(expected);
  });

  test("a changed file list keeps the chosen order and appends new files", () => {
    // Shown c, a, b; b removed and d added: c, a, then d.
    expect(orderAfterFilesChange([2, 0, 1], ["a", "b", "c"], ["a", "c", "d"])).toEqual([1, 0, 2]);
    // A file moved in the list keeps its page.
    expect(orderAfterFilesChange([1, 0], ["a", "b"], ["b", "a"])).toEqual([0, 1]);
    // The same file twice is matched one by one.
    expect(orderAfterFilesChange([1, 0, 2], ["a", "a", "b"], ["a", "b", "a", "c"])).toEqual([0, 2, 1, 3]);
  });

  test("moves and drag positions", () => {
    expect(moveInOrder([0, 1, 2, 3], 3, 0)).toEqual([3, 0, 1, 2]);
    expect(moveInOrder([0, 1, 2], 0, 5)).toEqual([0, 1, 2]);
    // Middles at 10, 30, 50; dragging the first item below the second's middle puts it second.
    expect(dragPosition([10, 30, 50], 0, 35)).toBe(1);
    expect(dragPosition([10, 30, 50], 2, 5)).toBe(0);
    expect(dragPosition([10, 30, 50], 1, 99)).toBe(2);
    expect(extensionLabel("photo.jpeg")).toBe("JPEG");
    expect(extensionLabel("scan.tiff-x")).toBe("TIFF");
    expect(extensionLabel("noext")).toBe("");
  });

  test.each([
    ["ArrowUp", 2, 1],
    ["ArrowDown", 2, 3],
    ["Home", 2, 0],
    ["End", 2, 4],
    ["Enter", 2, undefined],
  ])("%s on page %i of five moves it to %s", (key, position, target) => {
    expect(keyTarget(key, position, 5)).toBe(target);
  });
});

// ---- JPEG headers ------------------------------------------------------------------------------

describe("readJpegInfo", () => {
  test.each([
    ["plain baseline", jpeg(), { orientation: 1, components: 3 }],
    ["orientation 6, big-endian", jpeg({ orientation: 6 }), { orientation: 6, components: 3 }],
    ["orientation 3, little-endian", jpeg({ orientation: 3, little: true }), { orientation: 3, components: 3 }],
    ["progressive CMYK", jpeg({ sof: 0xc2, components: 4 }), { orientation: 1, components: 4 }],
    ["greyscale", jpeg({ components: 1 }), { orientation: 1, components: 1 }],
  ])("%s", (_name, bytes, expected) => {
    expect(readJpegInfo(bytes)).toEqual(expected);
  });

  test.each([
    ["too short", new Uint8Array([0xff, 0xd8, 0xff])],
    ["not a JPEG", png(2, 2)],
    ["a stray byte where a marker should be", new Uint8Array([0xff, 0xd8, 0x00, 0xff, 0xc0, 0, 8])],
    ["a scan before any frame", new Uint8Array([0xff, 0xd8, ...segment(0xda, [1, 1, 0, 0, 63, 0]), 0xff, 0xd9])],
  ])("%s gives nothing", (_name, bytes) => {
    expect(readJpegInfo(bytes)).toBeUndefined();
  });
});

// ---- preparing and the engine -----------------------------------------------------------------

describe("the Full level's pass-through", () => {
  const signal = new AbortController().signal;

  test("upright JPEGs and PNGs are embedded byte for byte", async () => {
    const photo = jpeg();
    const picture = png(4, 4);
    expect(await prepareImageForPdf(fileOf(photo, "a.jpg"), { quality: 0, signal }, () => {})).toEqual({ kind: "jpg", bytes: photo });
    expect(await prepareImageForPdf(fileOf(picture, "b.png"), { quality: 0, signal }, () => {})).toEqual({ kind: "png", bytes: picture });
  });

  test.each([
    ["a JPEG cut inside its scan", "cut.jpg", jpeg().subarray(0, jpeg().length - 3)],
    ["a PNG without its last chunks", "cut.png", png(8, 8).subarray(0, 50)],
  ])("%s is a damaged image, not a page", async (_name, name, bytes) => {
    await expect(prepareImageForPdf(fileOf(bytes, name), { quality: 0, signal }, () => {})).rejects.toMatchObject({
      code: "invalid_file",
      userMessage: `We couldn't read ${name}. It is damaged or incomplete.`,
    });
  });
});

describe("the Image to PDF engine", () => {
  test("pages in the chosen order, sized to each picture, named after the first page's file", async () => {
    const run = context([fileOf(png(100, 50), "wide.png"), fileOf(jpeg({ w: 30, h: 60 }), "Tall photo.jpg")], { order: [1, 0], pageSize: "fit", margin: "none" });
    const [out] = await engine.run(run);
    expect(out!.name).toBe("Tall photo.pdf");
    expect(out!.blob.type).toBe("application/pdf");
    const doc = await PDFDocument.load(await out!.blob.arrayBuffer(), { updateMetadata: false });
    expect(doc.getPages().map((p) => [p.getWidth(), p.getHeight()].map((v) => Math.round(v * 1000) / 1000))).toEqual([
      [420.945, 841.89],
      [841.89, 420.945],
    ]);
    expect(doc.getCreator()).toBe("Vorn Image to PDF");
    expect(doc.getProducer()).toMatch(/^Vorn \(https?:\/\/.+\)$/);
    expect(run.progress.at(-1)).toBe(1);
    expect(run.progress.every((p, i) => i === 0 || p >= run.progress[i - 1]!)).toBe(true);
  });

  test("a password is needed to open the result", async () => {
    const [out] = await engine.run(context([fileOf(jpeg(), "a.jpg")], { password: "s3cret" }));
    const bytes = new Uint8Array(await out!.blob.arrayBuffer());
    expect(new TextDecoder("latin1").decode(bytes)).toMatch(/\/Encrypt/);
    await expect(PDFDocument.load(bytes, { updateMetadata: false })).rejects.toThrow();
    await expect(PDFDocument.load(bytes, { updateMetadata: false, password: "wrong" })).rejects.toThrow();
    const doc = await PDFDocument.load(bytes, { updateMetadata: false, password: "s3cret" });
    expect(doc.getPageCount()).toBe(1);
  });

  test("the first damaged picture ends the run with its sentence", async () => {
    await expect(engine.run(context([fileOf(jpeg(), "a.jpg"), fileOf(jpeg().subarray(0, jpeg().length - 3), "b.jpg")]))).rejects.toMatchObject({
      code: "invalid_file",
      userMessage: "We couldn't read b.jpg. It is damaged or incomplete.",
    });
  });

  test("a cancelled run ends with cancelled", async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(engine.run({ ...context([fileOf(jpeg(), "a.jpg")]), signal: controller.signal })).rejects.toMatchObject({ code: "cancelled" });
  });
});
