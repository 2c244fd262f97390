import { deflateSync } from "node:zlib";
import { PDFDocument, PDFName, PDFRawStream, decodePDFRawStream } from "@cantoo/pdf-lib";
import { describe, expect, test } from "vitest";
// @ts-expect-error: a plain script shared with the end-to-end tests
import { encryptPdf, makePdf } from "../../../tests/e2e/pdf-fixtures.mjs";
import engine, { pageIndex, signedName } from "./sign-pdf";

/** A w × h PNG of opaque dark pixels, as a data URL. */
function pngDataUrl(w: number, h: number): string {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes: Buffer) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff]! ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc((w * 4 + 1) * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) rows.set([17, 24, 39, 255], y * (w * 4 + 1) + 1 + x * 4);
  const png = Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${png.toString("base64")}`;
}

const signature = { png: pngDataUrl(40, 10), aspect: 4 };
const box = { x: 0.1, y: 0.2, w: 0.4, h: 0.1 };
const asFile = (bytes: Uint8Array, name: string) => new File([bytes as Uint8Array<ArrayBuffer>], name, { type: "application/pdf" });

async function run(file: File, options: Record<string, unknown>) {
  const progress: number[] = [];
  const outputs = await engine.run({
    files: [file], options, quality: 1, signal: new AbortController().signal,
    onProgress: (p) => progress.push(p), onStage: () => {},
  });
  return { outputs, progress };
}

const failure = (file: File, options: Record<string, unknown>) =>
  run(file, options).then(() => "succeeded", (e: { code: string; userMessage: string }) => `${e.code}: ${e.userMessage}`);

/** The image drawing commands on each page: the `cm` matrix before each `Do`. */
async function imageMatrices(bytes: Uint8Array): Promise<number[][][]> {
  const doc = await PDFDocument.load(bytes);
  return doc.getPages().map((page) => {
    const contents = page.node.Contents();
    const streams = contents ? ("asArray" in contents ? contents.asArray() : [contents]) : [];
    const text = streams.map((ref) => {
      const stream = doc.context.lookup(ref as never) as PDFRawStream;
      return new TextDecoder().decode(decodePDFRawStream(stream).decode());
    }).join("\n");
    // Each image's whole matrix: the `cm`s since its `q`, composed.
    return [...text.matchAll(/q\s+((?:[-\d.\s]+ cm\s+)+)\/\S+ Do/g)].map((m) => {
      const steps = [...m[1]!.matchAll(/([-\d.\s]+) cm/g)].map((c) => c[1]!.trim().split(/\s+/).map(Number));
      return steps.reduce((outer, [a, b, c, d, e, f]) => [
        a! * outer[0]! + b! * outer[2]!, a! * outer[1]! + b! * outer[3]!,
        c! * outer[0]! + d! * outer[2]!, c! * outer[1]! + d! * outer[3]!,
        e! * outer[0]! + f! * outer[2]! + outer[4]!, e! * outer[1]! + f! * outer[3]! + outer[5]!,
      ], [1, 0, 0, 1, 0, 0]);
    });
  });
}

describe("Sign PDF engine", () => {
  test("draws the signature on the chosen page only, keeps the pages and names the copy", async () => {
    const pdf = new Uint8Array(await makePdf({ pages: 3, size: [600, 800] }));
    const { outputs, progress } = await run(asFile(pdf, "Lease.pdf"), { signature, box, page: 2, angle: 0 });
    expect(outputs.map((o) => [o.name, o.blob.type, o.local])).toEqual([["Lease-signed.pdf", "application/pdf", true]]);
    expect(progress).toEqual([0, 0.2, 0.4, 0.7, 1]);
    const bytes = new Uint8Array(await outputs[0]!.blob.arrayBuffer());
    const matrices = await imageMatrices(bytes);
    expect(matrices.map((m) => m.length)).toEqual([0, 1, 0]);
    // 240 × 80 points at (60, 800 − 0.3 × 800), upright.
    const [a, b, c, d, e, f] = matrices[1]![0]!;
    expect([a, b, c, d, e, f].map((v) => Math.round(v! * 1000) / 1000)).toEqual([240, 0, 0, 80, 60, 560]);
  });

  test("a page shown turned 90 degrees gets the picture turned with it", async () => {
    const doc = await PDFDocument.load(await makePdf({ pages: 1, size: [600, 800] }));
    doc.getPage(0).node.set(PDFName.of("Rotate"), doc.context.obj(90));
    const pdf = await doc.save();
    const { outputs } = await run(asFile(pdf, "turned.pdf"), { signature, box: { x: 0, y: 0, w: 0.5, h: 0.1 } });
    const matrix = (await imageMatrices(new Uint8Array(await outputs[0]!.blob.arrayBuffer())))[0]![0]!;
    // Turned counter-clockwise (cos 0, sin 1), scaled to 400 × 60, standing on the lower-left corner.
    expect(matrix.map((v) => Math.round(v * 1000) / 1000)).toEqual([0, 400, -60, 0, 60, 0]);
  });

  test("a locked file signed with its password gives a copy that opens without one", async () => {
    const locked = new Uint8Array(await encryptPdf(await makePdf({ pages: 2 }), { userPassword: "open-sesame" }));
    const { outputs } = await run(asFile(locked, "locked.pdf"), { signature, box, password: "open-sesame", page: 9 });
    const doc = await PDFDocument.load(new Uint8Array(await outputs[0]!.blob.arrayBuffer()));
    expect(doc.isEncrypted).toBe(false);
    expect(doc.getPageCount()).toBe(2);
  });

  test.each([
    ["no signature", "a.pdf", undefined, box, undefined,
      "invalid_file: Draw or type your signature first, then place it on the page."],
    ["no box", "a.pdf", signature, undefined, undefined,
      "invalid_file: Draw or type your signature first, then place it on the page."],
    ["a damaged file", "broken.pdf", signature, box, undefined,
      "invalid_file: We couldn't read broken.pdf. Check that it is a PDF that opens on your device, then try again."],
    ["a locked file without its password", "locked.pdf", signature, box, undefined,
      "password: locked.pdf is password protected. Enter its password, then try again."],
    ["a locked file with a wrong password", "locked.pdf", signature, box, "nope",
      "password: That password didn't open locked.pdf. Check it and try again."],
  ])("%s fails with its sentence", async (_, name, sig, where, password, expected) => {
    const bytes = name === "broken.pdf"
      ? new TextEncoder().encode("%PDF-1.7\nthis is not the rest of a PDF\n")
      : name === "locked.pdf"
        ? new Uint8Array(await encryptPdf(await makePdf({ pages: 1 }), { userPassword: "open-sesame" }))
        : new Uint8Array(await makePdf({ pages: 1 }));
    expect(await failure(asFile(bytes, name), { signature: sig, box: where, password })).toBe(expected);
  });

  test.each([
    [undefined, 5, 0], [1, 5, 0], [3.4, 5, 2], [0, 5, 0], [-2, 5, 0], [99, 5, 4], [Number.NaN, 5, 0], ["2", 5, 0],
  ])("page %s of %s is index %s", (page, count, index) => {
    expect(pageIndex(page, count)).toBe(index);
  });

  test("the copy is named <base>-signed.pdf", () => {
    expect(signedName("Offer.Letter.PDF")).toBe("Offer.Letter-signed.pdf");
  });
});
