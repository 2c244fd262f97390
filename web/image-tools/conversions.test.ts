// own-modules: it mocks modules.
import { afterEach, describe, expect, it, vi } from "vitest";
import { EngineError } from "../toolkit/errors";
import type { RunContext } from "../toolkit/contract";

const convertHeic = vi.fn();
const decodeImage = vi.fn();
const drawToCanvas = vi.fn();
const encodeCanvas = vi.fn();
vi.mock("../imaging/conversion-heic", () => ({ convertHeic: (...a: unknown[]) => convertHeic(...a) }));
vi.mock("../imaging/image", () => ({
  decodeImage: (...a: unknown[]) => decodeImage(...a),
  drawToCanvas: (...a: unknown[]) => drawToCanvas(...a),
}));
vi.mock("../imaging/encode", async (original) => ({
  ...(await original<typeof import("../imaging/encode")>()),
  encodeCanvas: (...a: unknown[]) => encodeCanvas(...a),
}));

const { default: heicToJpg } = await import("./heic-to-jpg/heic-to-jpg");
const { default: heicToPng } = await import("./heic-to-png/heic-to-png");
const { default: webpToJpg } = await import("./webp-to-jpg/webp-to-jpg");
const { default: webpToPng } = await import("./webp-to-png/webp-to-png");
const { formatOfFile, resizesWithFilter, assertResultSize } = await import("./image-tools-common");

afterEach(() => vi.clearAllMocks());

const context = (files: File[], quality: 0 | 1 | 2 = 1): RunContext => ({
  files,
  options: {},
  quality,
  signal: new AbortController().signal,
  onProgress: () => {},
  onStage: () => {},
});

describe("HEIC conversions", () => {
  it("pass the level's quality (none for PNG), no pixel cap, and rename the result", async () => {
    convertHeic.mockResolvedValue({ blob: new Blob(["x"], { type: "image/jpeg" }), width: 1, height: 1, scaled: false });
    const [jpg] = await heicToJpg.run(context([new File(["a"], "IMG_0042.HEIC")], 2));
    expect(jpg!.name).toBe("IMG_0042.jpg");
    expect(convertHeic.mock.calls[0]![1]).toMatchObject({ mime: "image/jpeg", quality: 0.6 });
    expect(convertHeic.mock.calls[0]![1].maxPixels).toBeUndefined();
    await heicToPng.run(context([new File(["a"], "b.heif")], 0));
    expect(convertHeic.mock.calls[1]![1]).not.toHaveProperty("quality");
    expect(convertHeic.mock.calls[1]![1].mime).toBe("image/png");
  });

  it("skip a damaged photo in a batch and say so in the run note", async () => {
    const damaged = new EngineError("invalid_file", "We couldn't read b.heic. It is damaged or incomplete.");
    convertHeic
      .mockResolvedValueOnce({ blob: new Blob(["1"]), width: 1, height: 1, scaled: false })
      .mockRejectedValueOnce(damaged)
      .mockResolvedValueOnce({ blob: new Blob(["3"]), width: 1, height: 1, scaled: false });
    const files = ["a.heic", "b.heic", "c.heic"].map((n) => new File(["x"], n));
    const results = await heicToJpg.run(context(files));
    expect(results.map((r) => r.name)).toEqual(["a.jpg", "c.jpg"]);
    expect(results[0]!.runNote).toBe("1 file was not converted. We couldn't read b.heic. It is damaged or incomplete.");
  });
});

describe("WEBP conversions", () => {
  const image = (width: number, height: number) => ({ source: {}, width, height, close: vi.fn() });
  const surface = { width: 1, height: 1 };

  it("draw JPEG on white and PNG without a background, then release everything", async () => {
    const decoded = image(4096, 4096);
    decodeImage.mockResolvedValue(decoded);
    drawToCanvas.mockReturnValue({ canvas: surface, width: 4096, height: 4096, scaled: false });
    encodeCanvas.mockResolvedValue(new Blob(["x"]));
    const [jpg] = await webpToJpg.run(context([new File(["x"], "pic.webp")], 0));
    expect(jpg!.name).toBe("pic.jpg");
    expect(drawToCanvas.mock.calls[0]![1]).toEqual({ background: "#ffffff" });
    expect(encodeCanvas.mock.calls[0]!.slice(1)).toEqual(["image/jpeg", 0.92]);
    await webpToPng.run(context([new File(["x"], "pic.webp")]));
    expect(drawToCanvas.mock.calls[1]![1]).toEqual({});
    expect(encodeCanvas.mock.calls[1]!.slice(1)).toEqual(["image/png", undefined]);
    expect(decoded.close).toHaveBeenCalledTimes(2);
    expect(surface.width).toBe(0);
  });

  it("refuse pictures above 16 megapixels with the tool's sentence", async () => {
    const big = image(5000, 4000);
    decodeImage.mockResolvedValue(big);
    await expect(webpToPng.run(context([new File(["x"], "big.webp")]))).rejects.toMatchObject({
      code: "too_large",
      userMessage:
        "big.webp is larger than 16 megapixels, more than your browser can convert at full size. The Vorn app handles bigger images.",
    });
    expect(big.close).toHaveBeenCalled();
  });
});

describe("image-tools-common", () => {
  it.each([
    [{ name: "photo.PNG", type: "" }, "png"],
    [{ name: "photo.jpg", type: "image/png" }, "png"],
    [{ name: "a.webp", type: "" }, "webp"],
    [{ name: "anim.gif", type: "image/gif" }, "jpg"],
  ])("formatOfFile(%j) is %s", (file, ext) => expect(formatOfFile(file).ext).toBe(ext));

  it("filters only below 95 % in a direction", () => {
    expect(resizesWithFilter(1000, 800, 960, 800)).toBe(false);
    expect(resizesWithFilter(1000, 800, 949, 800)).toBe(true);
    expect(resizesWithFilter(1000, 800, 2000, 700)).toBe(true);
  });

  it("guards result sizes", () => {
    expect(() => assertResultSize(4096, 4096, "a.png")).not.toThrow();
    expect(() => assertResultSize(5000, 4000, "a.png")).toThrow(
      "The result for a.png would be 5000 x 4000 pixels, more than the 16 megapixels your browser can create. Choose a smaller size, or use the Vorn app.",
    );
  });
});
