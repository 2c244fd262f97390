// libheif's decode of a file's primary image, written straight into a buffer of the imaging
// kernels, where the colour conversion, scaling and encoders then work on it in place.

import { invalidFileError, isOutOfMemoryError, tooLargeError } from "../toolkit/errors";
import { NOT_HEIF_DETAIL, UNDECODABLE_DETAIL, type HeicRequest } from "./heic-texts";
import type { KernelBuffer } from "./kernels";

interface HeifImageHandle {
  handle: number | null;
  get_width(): number;
  get_height(): number;
  is_primary(): boolean;
  free(): void;
}

interface DecodedChannel {
  id: unknown;
  width: number;
  height: number;
  stride: number;
  data: Uint8Array;
}

/** What heif_js_decode_image2 answers: the image and views of its planes, or an error. */
interface Decoded {
  code?: number;
  image?: number;
  channels?: DecodedChannel[];
}

export interface Libheif {
  /** A view of the library's whole memory (replaced when it grows). */
  HEAPU8?: Uint8Array;
  HeifDecoder: new () => { decoder: number | null; decode(bytes: Uint8Array): HeifImageHandle[] };
  heif_context_free(context: number): void;
  heif_js_decode_image2(handle: number, colorspace: unknown, chroma: unknown): Decoded;
  heif_image_release(image: number): void;
  // The library's enumeration values, which it also offers by their bare names.
  heif_colorspace_RGB: unknown;
  heif_chroma_interleaved_RGBA: unknown;
  heif_channel_interleaved: unknown;
}

export interface DecodeTarget {
  /** Where the pixels go: a buffer of the kernels that this request owns. */
  pixels: KernelBuffer;
  /** Called when libheif trapped: its memory can no longer be trusted. */
  onTrap: () => void;
}

export interface DecodedPicture {
  width: number;
  height: number;
  /** The RGBA pixels' place in the kernels' memory (the target buffer). */
  pointer: number;
}

function free(action: () => void): void {
  try {
    action();
  } catch {
    // Freeing is best effort.
  }
}

// Called directly, not through the library's display(), which decodes in a timer of its own:
// a trap there would leave the conversion waiting for ever.
function decodeRgba(lib: Libheif, image: HeifImageHandle, request: HeicRequest, target: DecodeTarget, width: number, height: number): number {
  let decoded: Decoded;
  try {
    decoded = lib.heif_js_decode_image2(image.handle!, lib.heif_colorspace_RGB, lib.heif_chroma_interleaved_RGBA);
  } catch (failure) {
    target.onTrap();
    console.error("[heic worker] decode", failure);
    if (isOutOfMemoryError(failure)) throw failure;
    throw invalidFileError(request.name, UNDECODABLE_DETAIL);
  }
  if (!decoded || decoded.code || decoded.image === undefined) throw invalidFileError(request.name, UNDECODABLE_DETAIL);
  try {
    const plane = decoded.channels?.find((c) => c.id === lib.heif_channel_interleaved);
    const row = width * 4;
    if (!plane || plane.width < width || plane.height < height || plane.stride < row) {
      throw invalidFileError(request.name, UNDECODABLE_DETAIL);
    }
    const pointer = target.pixels.reserve(row * height);
    // The view is taken after the reservation: growing the kernels' memory detaches older ones.
    const out = target.pixels.bytes(row * height);
    const source = plane.data;
    if (plane.stride === row) out.set(source.subarray(0, row * height));
    else for (let y = 0; y < height; y++) out.set(source.subarray(y * plane.stride, y * plane.stride + row), y * row);
    return pointer;
  } finally {
    free(() => lib.heif_image_release(decoded.image!));
  }
}

/** Decodes the primary image (else the first) into the target's buffer as 8-bit RGBA. */
export function decodePrimary(request: HeicRequest, bytes: Uint8Array, lib: Libheif, target: DecodeTarget): DecodedPicture {
  const decoder = new lib.HeifDecoder();
  let images: HeifImageHandle[] = [];
  try {
    try {
      images = decoder.decode(bytes);
    } catch (failure) {
      console.error("[heic worker] parse", failure);
      if (failure instanceof WebAssembly.RuntimeError) target.onTrap();
      images = [];
    }
    if (images.length === 0) throw invalidFileError(request.name, NOT_HEIF_DETAIL);
    const image = images.find((i) => i.is_primary()) ?? images[0]!;
    const width = image.get_width();
    const height = image.get_height();
    if (!(width > 0 && height > 0)) throw invalidFileError(request.name);
    if (width * height > request.maxSourcePixels) throw tooLargeError(request.tooLargeMessage);
    return { width, height, pointer: decodeRgba(lib, image, request, target, width, height) };
  } finally {
    for (const image of images) free(() => image.free());
    free(() => {
      if (decoder.decoder) lib.heif_context_free(decoder.decoder);
      decoder.decoder = null;
    });
  }
}
