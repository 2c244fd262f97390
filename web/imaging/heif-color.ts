// HEIF box structure: the truncation check of the page and the worker, and the colour transform
// to sRGB (built and applied by the kernels from the file's own colour property).

import type { Kernels } from "./kernels";

const fourcc = (b: Uint8Array, at: number) => String.fromCharCode(b[at]!, b[at + 1]!, b[at + 2]!, b[at + 3]!);

class PastEnd extends Error {}

class Reader {
  constructor(
    private readonly b: Uint8Array,
    public at: number,
    private readonly end: number,
  ) {}
  uint(size: number): number {
    if (size === 0) return 0;
    if (this.at + size > this.end) throw new PastEnd();
    let value = 0;
    for (let i = 0; i < size; i++) value = value * 256 + this.b[this.at + i]!;
    this.at += size;
    return value;
  }
}

interface BoxAt {
  type: string;
  start: number;
  bodyStart: number;
  end: number;
}

/** True when a HEIF file's top-level boxes or its item extents run past the end of the data. */
export function isHeifTruncated(bytes: Uint8Array): boolean {
  try {
    if (bytes.length < 12 || fourcc(bytes, 4) !== "ftyp") return false;
    let meta: BoxAt | undefined;
    let at = 0;
    while (at < bytes.length) {
      const r = new Reader(bytes, at, bytes.length);
      if (bytes.length - at < 8) return true;
      let size = r.uint(4);
      const type = fourcc(bytes, at + 4);
      r.at += 4;
      let header = 8;
      if (size === 1) {
        if (bytes.length - at < 16) return true;
        size = r.uint(8);
        header = 16;
      } else if (size === 0) {
        size = bytes.length - at;
      }
      if (size < header) return false;
      if (at + size > bytes.length) return true;
      if (type === "meta") meta = { type, start: at, bodyStart: at + header, end: at + size };
      at += size;
    }
    if (!meta) return false;
    // A full box: version and flags first.
    let child = meta.bodyStart + 4;
    let iloc: BoxAt | undefined;
    while (child + 8 <= meta.end) {
      const r = new Reader(bytes, child, meta.end);
      let size = r.uint(4);
      const type = fourcc(bytes, child + 4);
      let header = 8;
      if (size === 1) {
        r.at += 4;
        size = r.uint(8);
        header = 16;
      } else if (size === 0) {
        size = meta.end - child;
      }
      if (size < header || child + size > meta.end) break;
      if (type === "iloc") {
        iloc = { type, start: child, bodyStart: child + header, end: child + size };
        break;
      }
      child += size;
    }
    if (!iloc) return false;
    return ilocRunsPastEnd(bytes, iloc);
  } catch {
    return false;
  }
}

function ilocRunsPastEnd(bytes: Uint8Array, iloc: BoxAt): boolean {
  const r = new Reader(bytes, iloc.bodyStart, iloc.end);
  try {
    const version = r.uint(1);
    r.uint(3);
    const sizes = r.uint(1);
    const offsetSize = sizes >> 4;
    const lengthSize = sizes & 15;
    const more = r.uint(1);
    const baseOffsetSize = more >> 4;
    const indexSize = version === 1 || version === 2 ? more & 15 : 0;
    const itemCount = r.uint(version < 2 ? 2 : 4);
    for (let item = 0; item < itemCount; item++) {
      r.uint(version < 2 ? 2 : 4);
      const method = version === 1 || version === 2 ? r.uint(2) & 15 : 0;
      r.uint(2);
      const baseOffset = r.uint(baseOffsetSize);
      const extents = r.uint(2);
      for (let e = 0; e < extents; e++) {
        r.uint(indexSize);
        const offset = r.uint(offsetSize);
        const length = r.uint(lengthSize);
        if (method === 0 && baseOffset + offset + length > bytes.length) return true;
      }
    }
  } catch (failure) {
    if (failure instanceof PastEnd) return false;
    throw failure;
  }
  return false;
}

/** Converts `pixels` RGBA pixels at `pointer` in the kernels' memory to sRGB, as the file asks. */
export function applyHeifColourIn(kernels: Kernels, file: Uint8Array, pointer: number, pixels: number): void {
  // Built and applied in one go: the module holds one transform at a time.
  kernels.run(() => {
    if (kernels.exports.vk_colour_build(kernels.input.write(file), file.byteLength)) kernels.exports.vk_colour_apply(pointer, pixels);
  });
}
