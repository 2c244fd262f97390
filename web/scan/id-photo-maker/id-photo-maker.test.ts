// own-modules: it mocks modules and replaces globals.
import { describe, expect, test, vi } from "vitest";

vi.mock("./face", async (original) => ({
  ...(await original<typeof import("./face")>()),
  getPhotoAnalysis: vi.fn(async () => ({})),
}));
vi.mock("./composition", async (original) => ({
  ...(await original<typeof import("./composition")>()),
  composeIdPhoto: vi.fn(() => ({ canvas: { width: 413, height: 531 }, notes: [] })),
}));
vi.mock("./output", async (original) => ({
  ...(await original<typeof import("./output")>()),
  encodeIdPhoto: vi.fn(async () => new Blob([new Uint8Array(globalThis.__photoSize ?? 1000)], { type: "image/jpeg" })),
  makePrintSheet4x6: vi.fn(async () => new Blob(["sheet"], { type: "image/jpeg" })),
  makeA4Sheet: vi.fn(async () => new Blob(["pdf"], { type: "application/pdf" })),
}));

declare global {
  var __photoSize: number | undefined;
}

import engine, { overLimitNote } from "./id-photo-maker";
import { formatGroups, formatSummary } from "./id-photo-maker-editor-state";
import { findFormat } from "./formats";

const context = (options: Record<string, unknown>) => ({
  files: [new File(["x"], "me.jpg"), new File(["y"], "other.jpg")],
  options,
  quality: 1 as const,
  signal: new AbortController().signal,
  onProgress: () => undefined,
  onStage: () => undefined,
});

describe("ID photo maker's run", () => {
  test.each([
    ["none", ["id-photo-35x45mm.jpg"]],
    ["4x6", ["id-photo-35x45mm.jpg", "id-photo-35x45mm-print-4x6in.jpg"]],
    ["a4", ["id-photo-35x45mm.jpg", "id-photo-35x45mm-print-A4.pdf"]],
    ["poster", ["id-photo-35x45mm.jpg"]],
  ])("sheet %s: only the first photo, named after the format", async (sheet, names) => {
    globalThis.__photoSize = 1000;
    const out = await engine.run(context({ spec: "schengen", sheet }));
    expect(out.map((o) => o.name)).toEqual(names);
    expect(out[0]!.runNote).toBeUndefined();
  });

  test("a photo still over the limit at the lowest quality is delivered with a note of its size", async () => {
    globalThis.__photoSize = 250_000;
    const [photo] = await engine.run(context({ spec: "us-2x2" }));
    expect(photo!.blob.size).toBe(250_000);
    expect(photo!.runNote).toBe(
      "The photo is 245 KB even at the lowest quality, over this format's 240 KB limit. Check whether a larger file is accepted, or use a photo with a plainer background.",
    );
  });
});

describe("ID photo maker's texts", () => {
  test("editor texts: the summary, the search, the over-limit note", () => {
    expect(formatSummary(findFormat("us-2x2"))).toBe(
      "50.8 x 50.8 mm, 600 x 600 px at 300 dpi, up to 240 KB. Head (chin to top of hair) 25.4 to 35.1 mm.",
    );
    const de = formatGroups("de", findFormat("us-2x2"));
    expect(de.country.map((f) => f.id)).toContain("DE");
    expect(de.hidden).toBe(true);
    expect(formatGroups("", findFormat("us-2x2")).hidden).toBe(false);
    expect(overLimitNote(250_000, findFormat("us-2x2"))).toMatch(/^The photo is 245 KB even at the lowest quality, over this format's 240 KB limit\./);
  });
});
