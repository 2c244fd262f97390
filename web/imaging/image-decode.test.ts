// own-modules: it mocks modules and replaces globals.
// decodeImage's choice of decoder: the web view's bitmap decoder first, libwebp only for a WebP
// that the web view refuses, and the unreadable sentence when neither reads the file.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const decodeWebpPixels = vi.fn();
vi.mock("./webp", () => ({ decodeWebpPixels: (...a: unknown[]) => decodeWebpPixels(...a) }));

import { decodeImage } from "./image";
import { toolLoadError } from "../toolkit/errors";

const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
// A complete RIFF container: the completeness check passes, what is inside is the decoders' matter.
const webp = new Uint8Array([...ascii("RIFF"), 12, 0, 0, 0, ...ascii("WEBPVP8L"), 0, 0, 0, 0]);
const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, 0, 0, 0, 0, ...ascii("IEND"), 0, 0, 0, 0]);

interface FakeBitmap {
  width: number;
  height: number;
  from: string;
  close: ReturnType<typeof vi.fn>;
}
const bitmap = (width: number, height: number, from: string): FakeBitmap => ({ width, height, from, close: vi.fn() });

let viewReads: boolean;
const createImageBitmap = vi.fn(async (source: unknown) => {
  if (source instanceof Blob) {
    if (!viewReads) throw new DOMException("refused", "InvalidStateError");
    return bitmap(30, 20, "web view");
  }
  const pixels = source as { width: number; height: number };
  return bitmap(pixels.width, pixels.height, "libwebp");
});

beforeEach(() => {
  vi.stubGlobal("createImageBitmap", createImageBitmap);
  decodeWebpPixels.mockReset();
  createImageBitmap.mockClear();
});
afterEach(() => vi.unstubAllGlobals());

describe("decodeImage", () => {
  it.each([
    { case: "a WebP the web view reads", bytes: webp, view: true, libwebp: "unused", expected: "web view 30x20" },
    { case: "a WebP the web view refuses and libwebp reads", bytes: webp, view: false, libwebp: "reads", expected: "libwebp 100x100" },
    { case: "a WebP neither reads", bytes: webp, view: false, libwebp: "refuses", expected: "unreadable" },
    { case: "a PNG the web view refuses", bytes: png, view: false, libwebp: "unused", expected: "unreadable" },
  ])("$case: $expected", async ({ bytes, view, libwebp, expected }) => {
    viewReads = view;
    decodeWebpPixels.mockResolvedValue(libwebp === "reads" ? { width: 100, height: 100, data: new Uint8ClampedArray(40_000) } : undefined);
    const result = decodeImage(new Blob([bytes]), "picture.webp").then(
      (d) => `${(d.source as unknown as FakeBitmap).from} ${d.width}x${d.height}`,
      (e: { code: string; userMessage: string }) => {
        expect(e.code).toBe("invalid_file");
        expect(e.userMessage).toBe("We couldn't read picture.webp. Check that it opens on your device and try again.");
        return "unreadable";
      },
    );
    expect(await result).toBe(expected);
    expect(decodeWebpPixels).toHaveBeenCalledTimes(libwebp === "unused" ? 0 : 1);
  });

  it("closing libwebp's picture releases its bitmap", async () => {
    viewReads = false;
    decodeWebpPixels.mockResolvedValue({ width: 4, height: 3, data: new Uint8ClampedArray(48) });
    const decoded = await decodeImage(new Blob([webp]));
    decoded.close();
    expect((decoded.source as unknown as FakeBitmap).close).toHaveBeenCalledTimes(1);
  });

  it("a damaged WebP is refused before any decoder is asked", async () => {
    await expect(decodeImage(new Blob([webp.subarray(0, 16)]), "cut.webp")).rejects.toMatchObject({
      userMessage: "We couldn't read cut.webp. It is damaged or incomplete.",
    });
    expect(createImageBitmap).not.toHaveBeenCalled();
    expect(decodeWebpPixels).not.toHaveBeenCalled();
  });

  it("libwebp that cannot load fails with the load error, so that the next try loads it again", async () => {
    viewReads = false;
    decodeWebpPixels.mockRejectedValue(toolLoadError());
    await expect(decodeImage(new Blob([webp]), "picture.webp")).rejects.toMatchObject({ code: "network" });
  });
});
