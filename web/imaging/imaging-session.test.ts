// own-modules: it mocks modules.
import { describe, expect, it, vi } from "vitest";

const events: string[] = [];
vi.mock("./image", () => ({
  decodeImage: async () => ({ source: {}, width: 100, height: 50, close: () => events.push("close picture") }),
  drawToCanvas: (image: { width: number; height: number }) => ({ canvas: { ...image }, width: image.width, height: image.height, scaled: false }),
}));
vi.mock("./surface-edits", async (original) => ({
  ...(await original<typeof import("./surface-edits")>()),
  cropToCanvas: (_image: unknown, _rect: unknown, _background: unknown, size: { width: number; height: number }) => ({ ...size }),
  encodeAs: async () => (events.push("encode"), new Blob(["x"])),
}));

const { ImagingSession } = await import("./imaging-session");
const { IMAGING_WORKER_RETIRE_BYTES } = await import("./imaging-client");

const progress = () => {};

describe("the imaging worker's session", () => {
  it("holds a picture until its last piece is drawn, and tells the most it held only once none is open", async () => {
    events.length = 0;
    const session = new ImagingSession();
    const { handle } = (await session.handle({ op: "open", file: new Blob(["x"]), name: "a.png" }, { progress })) as { handle: number };
    expect(session.openCount).toBe(1);
    const piece = { kind: "crop", rect: { x: 0, y: 0, width: 10, height: 10 }, width: 10, height: 10, mime: "image/png" } as const;
    await session.handle({ op: "piece", handle, piece }, { progress });
    expect(session.openCount).toBe(1);
    await session.handle({ op: "piece", handle, piece: { ...piece, last: true } }, { progress });
    expect(session.openCount).toBe(0);
    expect(events).toEqual(["encode", "close picture", "encode"]);
    // The picture and one piece's surface at once.
    expect(session.peakBytes).toBe(100 * 50 * 4 + 10 * 10 * 4);
    await expect(session.handle({ op: "piece", handle, piece }, { progress })).rejects.toThrow("no such picture");
  });

  it("a picture closed without pieces (a refusal on the page) is let go once; a cancelled piece draws nothing", async () => {
    events.length = 0;
    const session = new ImagingSession();
    const { handle } = (await session.handle({ op: "open", file: new Blob(["x"]), name: "a.png" }, { progress })) as { handle: number };
    const stop = new AbortController();
    stop.abort();
    const piece = { kind: "crop", width: 10, height: 10, mime: "image/png" } as const;
    await expect(session.handle({ op: "piece", handle, piece }, { progress, signal: stop.signal })).rejects.toMatchObject({ code: "cancelled" });
    await session.handle({ op: "close", handle }, { progress });
    await session.handle({ op: "close", handle }, { progress });
    expect(events).toEqual(["close picture"]);
    expect(session.openCount).toBe(0);
  });
});

describe("the pixels a picture holds in the worker", () => {
  it("count the buffer handed over with them: a HEIC photo fitted to 16 MP ends its worker once closed", async () => {
    // A 63 MP photo fitted to 16 MP in the HEIC/HEIF worker; the buffer stays in the worker's heap
    // until it is collected, beside the bitmap made of it and the base surface drawn from that.
    const [width, height] = [5016, 3344];
    vi.stubGlobal("ImageData", class {
      constructor(readonly data: Uint8ClampedArray, readonly width: number, readonly height: number) {}
    });
    vi.stubGlobal("createImageBitmap", async (pixels: { width: number; height: number }) => ({
      width: pixels.width,
      height: pixels.height,
      close: () => events.push("close bitmap"),
    }));
    try {
      events.length = 0;
      const session = new ImagingSession();
      const request = { op: "open-pixels", rgba: new ArrayBuffer(8), width, height, base: { readBack: true } } as const;
      const { handle } = (await session.handle(request, { progress })) as { handle: number };
      expect(events).toEqual(["close bitmap"]);
      await session.handle({ op: "piece", handle, piece: { kind: "as-is", mime: "image/jpeg" } }, { progress });
      await session.handle({ op: "close", handle }, { progress });
      expect(session.openCount).toBe(0);
      expect(session.peakBytes).toBe(3 * width * height * 4);
      expect(session.peakBytes).toBeGreaterThan(IMAGING_WORKER_RETIRE_BYTES);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
