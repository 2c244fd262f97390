// own-modules: it mocks modules.
import { describe, expect, it, vi } from "vitest";
import { EngineError } from "../../toolkit/errors";

// Decoding stands in by name: "bad" fails as unreadable, "raw" as not decodable by the page.
const drawn: Array<[number, number]> = [];
vi.mock("../../imaging/scan-decode", () => ({
  decodeScanImage: async (file: File) => {
    if (file.name.startsWith("bad") || file.name.startsWith("raw")) throw new EngineError("invalid_file", `We couldn't read ${file.name}.`);
    const [w, h] = file.name.match(/(\d+)x(\d+)/)!.slice(1).map(Number) as [number, number];
    return { source: {}, width: w, height: h, close: () => undefined };
  },
}));
vi.mock("../../imaging/image", () => ({
  drawToCanvas: (_image: unknown, options: { width: number; height: number }) => {
    drawn.push([options.width, options.height]);
    return { canvas: {}, width: options.width, height: options.height, scaled: false };
  },
}));
vi.mock("../../toolkit/canvas", () => ({
  releaseCanvas: () => undefined,
  canvasToBlob: async () => new Blob(["jpeg"], { type: "image/jpeg" }),
}));

const { prepareOcrImage } = await import("./extract-text-ocr");

describe("prepareOcrImage", () => {
  it.each([
    ["a PNG within the limits goes unchanged", new File(["p"], "page-3000x2000.png", { type: "image/png" }), "page-3000x2000.png", null],
    ["a large PNG goes as a JPEG of 4000 pixels", new File(["p"], "page-5000x2500.png", { type: "image/png" }), "page-5000x2500.jpg", [4000, 2000]],
    ["a photo goes as a JPEG", new File(["h"], "photo-4032x3024.heic", { type: "image/heic" }), "photo-4032x3024.jpg", [4000, 3000]],
    ["a TIFF the page can't decode goes as it is", new File(["t"], "raw-scan.tiff", { type: "image/tiff" }), "raw-scan.tiff", null],
  ])("%s", async (_name, file, name, size) => {
    drawn.length = 0;
    const prepared = await prepareOcrImage(file);
    expect(prepared.name).toBe(name);
    expect(drawn).toEqual(size ? [size] : []);
  });

  it.each([
    [new File([], "empty.png"), '"empty.png" is empty.'],
    [new File(["x"], "bad.jpg", { type: "image/jpeg" }), "We couldn't read bad.jpg."],
  ])("refuses %s", async (file, message) => {
    const failure = await prepareOcrImage(file).catch((e: unknown) => e);
    expect((failure as EngineError).code).toBe("invalid_file");
    expect((failure as EngineError).userMessage).toBe(message);
  });
});
