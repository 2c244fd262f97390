// own-modules: it mocks modules.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RunContext } from "../../toolkit/contract";

const decodeImage = vi.fn();
vi.mock("../../imaging/image", async (original) => ({
  ...(await original<typeof import("../../imaging/image")>()),
  decodeImage: (...a: unknown[]) => decodeImage(...a),
}));
const { imagingClient } = await import("../../imaging/imaging-client");
const { default: engine } = await import("./ascii-converter");

const context = (files: File[]): RunContext => ({
  files,
  options: {},
  quality: 1,
  signal: new AbortController().signal,
  onProgress: () => {},
  onStage: () => {},
});

afterEach(() => vi.restoreAllMocks());

describe("the ASCII converter's working copy", () => {
  it("is made in the imaging worker, within the working box: the page never decodes the picture", async () => {
    const call = vi.spyOn(imagingClient(), "call").mockResolvedValue({ width: 2, height: 1, bitmap: { close: () => {} } });
    // Drawing the art needs a canvas, which Node has not: only the request matters here.
    await engine.run(context([new File(["x"], "photo.jpg", { type: "image/jpeg" })])).catch(() => undefined);
    expect(decodeImage).not.toHaveBeenCalled();
    expect(call.mock.calls[0]?.[0]).toMatchObject({ op: "fitted", name: "photo.jpg", maxWidth: 1200, maxHeight: 1200 });
  });
});
