// own-modules: it mocks modules.
import { describe, expect, it, vi } from "vitest";
import type { RunContext } from "../toolkit/contract";
import { EngineError } from "../toolkit/errors";
import type { ImagePiece } from "./image-tools-transform";

const events: string[] = [];
vi.mock("../imaging/image", () => ({
  decodeImage: async () => ({ source: {}, width: 10, height: 10, close: () => events.push("close") }),
}));
vi.mock("../imaging/surface-edits", async (original) => ({
  ...(await original<typeof import("../imaging/surface-edits")>()),
  encodeAs: async (surface: { id: string }) => (events.push(`encode ${surface.id}`), new Blob([surface.id])),
  cropToCanvas: (_image: unknown, rect: { x: number }) => surface(String.fromCharCode(97 + rect.x)),
}));

const { runImageTransform } = await import("./image-tools-transform");

/** A stand-in canvas that tells when it is released (its size set to 0). */
function surface(id: string) {
  events.push(`draw ${id}`);
  return {
    id,
    height: 1,
    get width() {
      return 1;
    },
    set width(value: number) {
      if (value === 0) events.push(`release ${id}`);
    },
  } as unknown as OffscreenCanvas;
}

// The piece named "a" is cut at x 0, "b" at x 1.
const piece = (id: string): ImagePiece => ({ suffix: id, draw: { kind: "crop", rect: { x: id.charCodeAt(0) - 97, y: 0, width: 1, height: 1 } } });

const context = (): RunContext => ({
  files: [new File(["x"], "photo.png", { type: "image/png" })],
  options: {},
  quality: 2,
  signal: new AbortController().signal,
  onProgress: (value) => events.push(`progress ${value}`),
  onStage: () => {},
});

describe("the image tools' loop", () => {
  it.each([
    [
      "one piece with steps: the picture goes before the encode",
      { draw: 0.3, encode: 0.6 },
      ["a"],
      ["progress 0.1", "progress 0.3", "draw a", "close", "progress 0.6", "encode a", "release a"],
    ],
    [
      "pieces one at a time, each canvas released before the next is drawn",
      undefined,
      ["a", "b"],
      ["progress 0.25", "draw a", "encode a", "release a", "progress 0.5", "draw b", "close", "encode b", "release b", "progress 1"],
    ],
  ])("%s", async (_name, steps, ids, wanted) => {
    events.length = 0;
    const outputs = await runImageTransform(context(), { steps, pieces: () => ids.map(piece) });
    expect(outputs.map((o) => o.name)).toEqual(ids.map((id) => `photo-${id}.png`));
    expect(events).toEqual(["progress 0", ...wanted, "progress 1"]);
  });

  it("a refusal before drawing still lets the picture go, once", async () => {
    events.length = 0;
    const refusal = new EngineError("invalid_file", "photo.png is too small.");
    await expect(
      runImageTransform(context(), {
        pieces: () => {
          throw refusal;
        },
      }),
    ).rejects.toBe(refusal);
    expect(events.filter((e) => e === "close")).toEqual(["close"]);
  });
});
