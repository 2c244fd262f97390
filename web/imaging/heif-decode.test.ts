import { afterEach, describe, expect, it, vi } from "vitest";
import { decodePrimary, type Libheif } from "./heif-decode";
import type { HeicRequest } from "./heic-texts";
import { KernelBuffer, Kernels } from "./kernels";
import { toEngineError } from "../toolkit/errors";

afterEach(() => vi.restoreAllMocks());

/** Kernels over a real memory with a bump allocator: enough for buffers and views. */
function fakeKernels(): Kernels {
  const memory = new WebAssembly.Memory({ initial: 1 });
  let top = 64;
  const exports = {
    memory,
    vk_alloc: (size: number) => {
      const pointer = top;
      top += (size + 7) & ~7;
      const needed = Math.ceil(top / 65536) - memory.buffer.byteLength / 65536;
      if (needed > 0) memory.grow(needed);
      return pointer;
    },
    vk_free: () => undefined,
  };
  return new Kernels(exports as unknown as ConstructorParameters<typeof Kernels>[0]);
}

const RGB = { name: "RGB" };
const RGBA = { name: "RGBA" };
const INTERLEAVED = { name: "interleaved" };

interface FakeOptions {
  width?: number;
  height?: number;
  stride?: number;
  images?: number;
  decode?: () => unknown;
}

function fakeLibheif(options: FakeOptions = {}) {
  const { width = 3, height = 2, images = 1 } = options;
  const stride = options.stride ?? width * 4;
  const plane = Uint8Array.from({ length: stride * height }, (_, i) => i % 251);
  const freed = { handles: 0, contexts: 0, images: 0 };
  const lib = {
    heif_colorspace_RGB: RGB,
    heif_chroma_interleaved_RGBA: RGBA,
    heif_channel_interleaved: INTERLEAVED,
    HeifDecoder: class {
      decoder: number | null = 7;
      decode() {
        return Array.from({ length: images }, (_, i) => ({
          handle: 100 + i,
          get_width: () => width,
          get_height: () => height,
          is_primary: () => i === 0,
          free: () => void freed.handles++,
        }));
      }
    },
    heif_context_free: () => void freed.contexts++,
    heif_image_release: () => void freed.images++,
    heif_js_decode_image2: (_handle: number, colorspace: unknown, chroma: unknown) => {
      if (options.decode) return options.decode();
      expect([colorspace, chroma]).toEqual([RGB, RGBA]);
      return { image: 55, channels: [{ id: INTERLEAVED, width, height, stride, data: plane }] };
    },
  };
  return { lib: lib as unknown as Libheif, plane, freed };
}

const request: HeicRequest = {
  bytes: new ArrayBuffer(0),
  name: "a.heic",
  mime: "image/jpeg",
  maxSourcePixels: 64_000_000,
  tooLargeMessage: "too big",
};

function decode(lib: Libheif, maxSourcePixels = request.maxSourcePixels) {
  const kernels = fakeKernels();
  const pixels = new KernelBuffer(kernels);
  const onTrap = vi.fn();
  const run = () => decodePrimary({ ...request, maxSourcePixels }, new Uint8Array(4), lib, { pixels, onTrap });
  return { kernels, pixels, onTrap, run };
}

describe("decodePrimary", () => {
  it.each([
    ["packed rows", 3 * 4],
    ["rows padded to a wider stride", 3 * 4 + 20],
  ])("writes the RGBA pixels into the kernels' buffer: %s", (_label, stride) => {
    const { lib, plane, freed } = fakeLibheif({ width: 3, height: 2, stride });
    const { kernels, run } = decode(lib);
    const picture = run();
    expect([picture.width, picture.height]).toEqual([3, 2]);
    const expected = [...plane.subarray(0, 12), ...plane.subarray(stride, stride + 12)];
    expect(Array.from(kernels.bytes(picture.pointer, 24))).toEqual(expected);
    expect(freed).toEqual({ handles: 1, contexts: 1, images: 1 });
  });

  it.each([
    ["a decode that traps", () => { throw new WebAssembly.RuntimeError("unreachable"); }, true,
      "invalid_file", "We couldn't read a.heic. Its image data couldn't be decoded."],
    ["a decode that runs out of memory", () => { throw new WebAssembly.RuntimeError("Out of memory"); }, true,
      "too_large", "This file is too large for your browser to process. Try a smaller file, or use the Vorn app."],
    ["a decode that reports an error", () => ({ code: 4 }), false,
      "invalid_file", "We couldn't read a.heic. Its image data couldn't be decoded."],
    ["a decode without an interleaved plane", () => ({ image: 9, channels: [] }), false,
      "invalid_file", "We couldn't read a.heic. Its image data couldn't be decoded."],
  ])("%s fails at once, frees everything and says whether libheif must be replaced", (_label, failing, trapped, code, message) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { lib, freed } = fakeLibheif({ images: 2, decode: failing });
    const { run, onTrap } = decode(lib);
    let failure: unknown;
    try {
      run();
    } catch (thrown) {
      failure = thrown;
    }
    expect(failure).toBeDefined();
    const error = toEngineError(failure);
    expect([error.code, error.userMessage]).toEqual([code, message]);
    expect(onTrap).toHaveBeenCalledTimes(trapped ? 1 : 0);
    expect([freed.handles, freed.contexts]).toEqual([2, 1]);
  });

  it("a photo above the source limit is refused before it is decoded", () => {
    const { lib, freed } = fakeLibheif({ width: 3, height: 2, decode: () => expect.unreachable() });
    const { run } = decode(lib, 5);
    expect(run).toThrow(expect.objectContaining({ code: "too_large", userMessage: "too big" }));
    expect(freed.contexts).toBe(1);
  });
});
