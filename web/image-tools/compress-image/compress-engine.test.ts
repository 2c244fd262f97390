// own-modules: it mocks modules.
import { afterEach, describe, expect, it, vi } from "vitest";
import { EngineError } from "../../toolkit/errors";
import type { RunContext } from "../../toolkit/contract";

// The picture's pixel count decides every fake encoding's size: a 1000 x 800 photo and a
// 2000 x 20 strip that no scale brings under a small limit.
const decodeImage = vi.fn();
vi.mock("../../imaging/image", () => ({
  decodeImage: (...a: unknown[]) => decodeImage(...a),
  drawToCanvas: (image: { width: number; height: number }) => ({
    canvas: { width: image.width, height: image.height },
    width: image.width,
    height: image.height,
    scaled: false,
  }),
}));
const encoding = { fails: false };
vi.mock("../../imaging/surface-edits", async (original) => ({
  ...(await original<typeof import("../../imaging/surface-edits")>()),
  encodeAs: async (surface: { width: number; height: number }, format: { mime: string }, quality = 0.92) => {
    if (encoding.fails) throw new EngineError("too_large", "too large");
    return { size: Math.round(surface.width * surface.height * (format.mime === "image/png" ? 3 : quality)), type: format.mime } as Blob;
  },
  resizeCanvas: async (_s: unknown, _w: number, _h: number, width: number, height: number) => ({ width, height }),
}));

const { default: engine, compressOnce, normalizeCompress } = await import("./compress-image");
const { imagingClient } = await import("../../imaging/imaging-client");

const context = (files: File[], options: Record<string, unknown>): RunContext => ({
  files,
  options,
  quality: 1,
  signal: new AbortController().signal,
  onProgress: () => {},
  onStage: () => {},
});
const picture = (width: number, height: number) => ({ source: {}, width, height, close: vi.fn() });

afterEach(() => vi.clearAllMocks());

describe("the compress engine", () => {
  it("tells which file stayed above the size limit and how big it is, after the skipped files", async () => {
    decodeImage.mockImplementation(async (file: File) => {
      if (file.name === "cut.jpg") throw new EngineError("invalid_file", "We couldn't read cut.jpg. It is damaged or incomplete.");
      return file.name === "strip.png" ? picture(2000, 20) : picture(1000, 800);
    });
    const files = [new File(["x"], "photo.jpg"), new File(["x"], "strip.png", { type: "image/png" }), new File(["x"], "cut.jpg")];
    const results = await engine.run(context(files, { mode: "target", targetKB: 10 }));
    expect(results.map((r) => [r.name, r.blob.size])).toEqual([
      ["photo-compressed.jpg", expect.any(Number)],
      ["strip-compressed.png", 120000],
    ]);
    expect(results[0]!.blob.size).toBeLessThanOrEqual(10 * 1024);
    expect(results[0]!.runNote).toBe(
      "1 file was not converted. We couldn't read cut.jpg. It is damaged or incomplete. " +
        "strip.png can't get under 10 KB: its smallest version, 117 KB, was saved.",
    );
  });

  it("gives the original back with the level's note when the level cannot make it smaller", async () => {
    decodeImage.mockResolvedValue(picture(100, 100));
    const tiny = new File([new Uint8Array(1000)], "tiny.png", { type: "image/png" });
    const [kept] = await engine.run(context([tiny], { mode: "level", level: 0 }));
    expect(kept!.blob).toBe(tiny);
    expect(kept!.name).toBe("tiny.png");
    expect(kept!.note).toMatch(/^Already well compressed: Full can't make it smaller/);
    expect(kept!.runNote).toBeUndefined();
  });
});

describe("one compression's picture", () => {
  // Where there are no workers the imaging session runs in place: what it still holds is what a
  // worker would keep after the job.
  const session = (imagingClient() as unknown as { session: { openCount: number } }).session;
  const cancelled = () => {
    throw new EngineError("cancelled", "Cancelled.");
  };

  it.each([
    ["finished", () => {}, false, undefined],
    ["abandoned before its first attempt", cancelled, false, "cancelled"],
    ["failing to encode", () => {}, true, "too_large"],
  ])("is let go when the job is %s", async (_case, check, fails, code) => {
    const image = picture(1000, 800);
    decodeImage.mockResolvedValue(image);
    encoding.fails = fails;
    try {
      const file = new File([new Uint8Array(10_000_000)], "photo.png", { type: "image/png" });
      const job = compressOnce(file, normalizeCompress({ level: 1 }), check);
      if (code) await expect(job).rejects.toMatchObject({ code });
      else await expect(job).resolves.toMatchObject({ width: 750, height: 600 });
    } finally {
      encoding.fails = false;
    }
    expect(image.close).toHaveBeenCalledTimes(1);
    expect(session.openCount).toBe(0);
  });
});

describe("the JPEG quality's calibration", () => {
  it("is asked of the imaging worker, where the attempts are encoded, not made on the page", async () => {
    const { imagingClient } = await import("../../imaging/imaging-client");
    const call = vi.spyOn(imagingClient(), "call");
    decodeImage.mockResolvedValue(picture(1000, 800));
    await engine.run(context([new File([new Uint8Array(5_000_000)], "photo.jpg", { type: "image/jpeg" })], { mode: "level", level: 1 }));
    const ops = call.mock.calls.map(([request]) => request.op);
    expect(ops).toContain("calibrate-jpeg");
    expect(ops.indexOf("calibrate-jpeg")).toBeLessThan(ops.indexOf("piece"));
    call.mockRestore();
  });
});
