// Two costs of pdf-lib that dominate merging large files, removed without changing a byte of
// what it reads or writes. DOM-free.

import type * as PdfLibModule from "@cantoo/pdf-lib";
import type { PDFStream } from "@cantoo/pdf-lib";

type PdfLib = typeof PdfLibModule;

const NEWLINE = 0x0a;
const STREAM = Uint8Array.from("stream\n", (c) => c.charCodeAt(0));
const ENDSTREAM = Uint8Array.from("\nendstream", (c) => c.charCodeAt(0));

const tuned = new WeakSet<object>();

/**
 * Writes stream contents with one block copy instead of a byte-by-byte loop (the loop is most
 * of a save's time when the file is mostly images). Same bytes as the library's own writer.
 */
export function tunePdfLibWriting(lib: PdfLib): void {
  const proto = lib.PDFStream.prototype;
  if (tuned.has(proto)) return;
  tuned.add(proto);
  proto.copyBytesInto = function copyBytesInto(this: PDFStream, buffer: Uint8Array, offset: number): number {
    this.updateDict();
    const start = offset;
    offset += this.dict.copyBytesInto(buffer, offset);
    buffer[offset++] = NEWLINE;
    buffer.set(STREAM, offset);
    offset += STREAM.length;
    const contents = this.getContents();
    buffer.set(contents, offset);
    offset += contents.length;
    buffer.set(ENDSTREAM, offset);
    offset += ENDSTREAM.length;
    return offset - start;
  };
}

interface ByteStreamLike {
  slice(start: number, end: number): Uint8Array;
}

/**
 * Lets parsed streams view the bytes they were read from instead of copying them, so a file's
 * images are held once, not twice. Only for callers that own the bytes they parse and never
 * detach or change them while a document read from them lives (the PDF worker's requests).
 */
export function shareParsedBytes(lib: PdfLib): void {
  // The parser's byte reader is not exported; an empty parser hands over its prototype.
  const parser = lib.PDFObjectParser.forBytes(new Uint8Array(0), lib.PDFContext.create()) as unknown as {
    bytes: ByteStreamLike;
  };
  const proto = Object.getPrototypeOf(parser.bytes) as ByteStreamLike & { bytes?: Uint8Array };
  if (tuned.has(proto)) return;
  tuned.add(proto);
  proto.slice = function slice(this: { bytes: Uint8Array }, start: number, end: number): Uint8Array {
    return this.bytes.subarray(start, end);
  };
}
