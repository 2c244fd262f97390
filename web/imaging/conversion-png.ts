// The program's own PNG writer: rows filtered in the kernels (Paeth), compressed through the
// platform's deflate stream batch by batch, framed with the kernels' CRC.

import { loadKernels, type Kernels } from "./kernels";

const BATCH_BYTES = 1_048_576;
const IEND = new Uint8Array([0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82]);

export interface PngOptions {
  onProgress?: (fraction: number) => void;
}

async function drain(readable: ReadableStream<Uint8Array>, pieces: Uint8Array[]): Promise<void> {
  const reader = readable.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return;
    pieces.push(value);
  }
}

function idatChunk(kernels: Kernels, pieces: Uint8Array[]): Uint8Array<ArrayBuffer> {
  const length = pieces.reduce((n, p) => n + p.byteLength, 0);
  const chunk = new Uint8Array(12 + length);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, length);
  chunk.set([0x49, 0x44, 0x41, 0x54], 4);
  let at = 8;
  for (const piece of pieces) {
    chunk.set(piece, at);
    at += piece.byteLength;
  }
  const typeAndData = chunk.subarray(4, 8 + length);
  const pointer = kernels.output.write(typeAndData);
  const crc = kernels.exports.vk_crc32_update(0xffffffff, pointer, typeAndData.byteLength) ^ 0xffffffff;
  view.setUint32(8 + length, crc >>> 0);
  return chunk;
}

export async function encodePngRgba(pixels: Uint8Array | Uint8ClampedArray, width: number, height: number, options: PngOptions = {}): Promise<Blob> {
  if (typeof CompressionStream === "undefined") throw new Error("PNG needs the deflate compression stream");
  const kernels = await loadKernels();
  const source = kernels.input.write(new Uint8Array(pixels.buffer, pixels.byteOffset, width * height * 4));
  return encodePngAt(kernels, source, width, height, options);
}

/** The same for pixels already in the kernels' memory, at `source`, which must stay there until it completes. */
export async function encodePngAt(kernels: Kernels, source: number, width: number, height: number, options: PngOptions = {}): Promise<Blob> {
  if (typeof CompressionStream === "undefined") throw new Error("PNG needs the deflate compression stream");
  const { exports } = kernels;
  const colorType = exports.vk_png_opaque(source, width * height) ? 2 : 6;
  const rowBytes = width * (colorType === 2 ? 3 : 4) + 1;
  const rowsPerBatch = Math.max(1, Math.floor(BATCH_BYTES / rowBytes));

  const stream = new CompressionStream("deflate");
  const pieces: Uint8Array[] = [];
  const draining = drain(stream.readable as ReadableStream<Uint8Array>, pieces);
  const writer = stream.writable.getWriter();
  for (let first = 0; first < height; first += rowsPerBatch) {
    const count = Math.min(rowsPerBatch, height - first);
    const out = kernels.output.reserve(count * rowBytes);
    kernels.run(() => exports.vk_png_filter(source, width, first, count, colorType === 2 ? 3 : 4, out));
    // Copied out before waiting: another request may use the output buffer meanwhile.
    const rows = kernels.bytes(out, count * rowBytes).slice();
    await writer.ready;
    await writer.write(rows);
    options.onProgress?.((first + count) / height);
  }
  await writer.close();
  await draining;

  const headPointer = kernels.output.reserve(33);
  exports.vk_png_head(width, height, colorType, headPointer);
  const head = kernels.bytes(headPointer, 33).slice();
  return new Blob([head, idatChunk(kernels, pieces), IEND], { type: "image/png" });
}
