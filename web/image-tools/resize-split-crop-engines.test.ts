// own-modules: it mocks modules.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RunContext } from "../toolkit/contract";

const decodeImage = vi.fn();
const cropToCanvas = vi.fn((_image: unknown, _rect: unknown, _background: unknown, size?: { width: number; height: number }) => ({ ...size }));
const resizeCanvas = vi.fn(async (_s: unknown, _w: number, _h: number, width: number, height: number) => ({ width, height }));
vi.mock("../imaging/image", () => ({ decodeImage: (...a: unknown[]) => decodeImage(...a) }));
vi.mock("../imaging/surface-edits", async (original) => ({
  ...(await original<typeof import("../imaging/surface-edits")>()),
  encodeAs: async (surface: { width: number; height: number }, format: { mime: string }) =>
    new Blob([`${surface.width}x${surface.height}`], { type: format.mime }),
  cropToCanvas: (...a: Parameters<typeof cropToCanvas>) => cropToCanvas(...a),
  resizeCanvas: (...a: Parameters<typeof resizeCanvas>) => resizeCanvas(...a),
}));

const { default: resize } = await import("./resize-image/resize-image");
const { default: split } = await import("./split-image/split-image");
const { default: crop } = await import("./crop-image/crop-image");
const { fileKey } = await import("../toolkit/names");

const context = (files: File[], options: Record<string, unknown>): RunContext => ({
  files,
  options,
  quality: 2,
  signal: new AbortController().signal,
  onProgress: () => {},
  onStage: () => {},
});
const picture = (width: number, height: number) => ({ source: {}, width, height, close: vi.fn() });

afterEach(() => vi.clearAllMocks());

describe("resize, split and crop engines", () => {
  it("resize names the size, puts JPEG on white and refuses results above 16 megapixels", async () => {
    const image = picture(2000, 1500);
    decodeImage.mockResolvedValue(image);
    const [out] = await resize.run(context([new File(["x"], "photo.jpeg")], { unit: "percent", percent: 60 }));
    expect(out!.name).toBe("photo-1200x900.jpg");
    expect(resizeCanvas.mock.calls[0]!.slice(3)).toEqual([1200, 900, "#ffffff"]);
    await expect(resize.run(context([new File(["x"], "big.png")], { unit: "percent", percent: 1000 }))).rejects.toMatchObject({
      code: "too_large",
      userMessage:
        "The result for big.png would be 20000 x 15000 pixels, more than the 16 megapixels your browser can create. Choose a smaller size, or use the Vorn app.",
    });
    expect(image.close).toHaveBeenCalledTimes(2);
  });

  it("split refuses a grid finer than the picture and names the pieces by row and column", async () => {
    decodeImage.mockResolvedValue(picture(5, 200));
    const file = new File(["x"], "shot.png", { type: "image/png" });
    await expect(split.run(context([file], { rows: 1, cols: 10 }))).rejects.toMatchObject({
      code: "invalid_file",
      userMessage: "shot.png is only 5 x 200 pixels, too small for a 1 x 10 grid. Choose fewer rows or columns.",
    });
    const pieces = await split.run(context([file], { rows: 10, cols: 1 }));
    expect(pieces.map((p) => p.name)).toEqual(Array.from({ length: 10 }, (_, i) => `shot-r${i + 1}c1.png`));
    expect(cropToCanvas.mock.calls.map(([, rect]) => rect)).toContainEqual({ x: 0, y: 180, width: 5, height: 20 });
    expect(cropToCanvas.mock.calls.every(([, , background]) => background === null)).toBe(true);
  });

  it("crop uses its rectangle only for its own file, clamps it, and fits a huge crop to the limit", async () => {
    decodeImage.mockResolvedValue(picture(6000, 5000));
    const file = new File(["x"], "wide.webp", { type: "image/webp" });
    const [big] = await crop.run(context([file], { rect: { x: 500, y: 500, width: 5000, height: 4000 }, key: fileKey(file) }));
    expect([big!.name, await big!.blob.text()]).toEqual(["wide-cropped.webp", "4579x3663"]);
    await crop.run(context([file], { rect: { x: 10, y: 10, width: 20, height: 20 }, key: "another|1|2" }));
    expect(cropToCanvas.mock.calls[1]![1]).toEqual({ x: 0, y: 0, width: 6000, height: 5000 });
    await crop.run(context([file], { rect: { x: 5990.4, y: -3, width: 80, height: 9 }, key: fileKey(file) }));
    expect(cropToCanvas.mock.calls[2]![1]).toEqual({ x: 5990, y: 0, width: 10, height: 9 });
  });
});
