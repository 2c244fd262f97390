// own-modules: it replaces globals.
import { afterEach, describe, expect, it, vi } from "vitest";
import { EngineError } from "../../toolkit/errors";
import {
  createCompressor,
  keptNote,
  jpegSetting,
  limitText,
  normalizeCompress,
  reuseAttempts,
  searchLevel,
  searchQuality,
  searchTarget,
  unmetTargetNote,
  type Attempt,
  type CompressResult,
} from "./compress-image";

// A fake encoder: the size grows with quality and with the pixel count of the scale.
function fakeEncoder(bytesAt: (scale: number, quality: number) => number) {
  const calls: [number, number][] = [];
  const attemptAt = async (scale: number, quality: number): Promise<Attempt> => {
    calls.push([scale, quality]);
    return { blob: { size: Math.round(bytesAt(scale, quality)) } as Blob, width: Math.round(1000 * scale), height: Math.round(800 * scale) };
  };
  return { attemptAt, calls };
}
const photo = (scale: number, quality: number) => 400_000 * scale * scale * (0.2 + quality);

describe("searchQuality", () => {
  it.each([
    ["the high quality fits", 1e9, 0.92, 1],
    ["even the low quality is too big", 1, 0.3, 2],
    ["bisects to the best fit", 300_000, 0.5421875, 8],
  ])("%s", async (_case, budget, quality, encodings) => {
    const { attemptAt, calls } = fakeEncoder(photo);
    const { fit, smallest } = await searchQuality((q) => attemptAt(1, q), budget, 0.3, 0.92);
    expect(calls).toHaveLength(encodings);
    expect(smallest.blob.size).toBe(Math.round(photo(1, encodings === 1 ? 0.92 : 0.3)));
    if (budget === 1) expect(fit).toBeNull();
    else expect(fit!.blob.size).toBe(Math.round(photo(1, quality)));
    if (fit) expect(fit.blob.size).toBeLessThanOrEqual(budget);
  });
});

describe("reuseAttempts", () => {
  it("encodes a quality the encoder writes like an earlier one only once, with the same result", async () => {
    // An encoder that rounds qualities to hundredths, as the web view's JPEG writer does.
    const stepped = (scale: number, quality: number) => photo(scale, Math.round(quality * 100) / 100);
    const direct = fakeEncoder(stepped);
    const shared = fakeEncoder(stepped);
    const settingOf = async (q: number) => String(Math.round(q * 100));
    // The last step of the search for 256 KB lands on the quality of its low end.
    for (const [budget, encodings] of [[256_000, 7], [300_000, 8]] as const) {
      const reused = reuseAttempts(shared.attemptAt, settingOf);
      direct.calls.length = 0;
      shared.calls.length = 0;
      const plain = await searchQuality((q) => direct.attemptAt(1, q), budget, 0.3, 0.92);
      const found = await searchQuality((q) => reused(1, q), budget, 0.3, 0.92);
      expect(found.fit!.blob.size).toBe(plain.fit!.blob.size);
      expect(found.smallest.blob.size).toBe(plain.smallest.blob.size);
      expect([direct.calls.length, shared.calls.length]).toEqual([8, encodings]);
      // Another scale is another picture.
      await reused(0.5, 0.3);
      expect(shared.calls.at(-1)).toEqual([0.5, 0.3]);
    }
  });
});

describe("jpegSetting on the page", () => {
  afterEach(() => vi.unstubAllGlobals());

  // A page whose canvas element writes its data URL with `write` (quality to URL).
  function page(write: (quality: number) => string) {
    vi.stubGlobal("ImageData", class { constructor(readonly data: Uint8ClampedArray, readonly width: number, readonly height: number) {} });
    const canvas = { width: 0, height: 0, getContext: () => ({ putImageData: () => undefined }), toDataURL: (_type: string, q: number) => write(q) };
    vi.stubGlobal("document", { createElement: () => canvas });
    return canvas;
  }
  const jpegUrl = (text: string) => `data:image/jpeg;base64,${btoa(text)}`;

  it.each([
    // what the probe of each quality writes, whether the two qualities are one setting
    ["the same file at both qualities", (q: number) => jpegUrl(`tables ${Math.round(q * 100)}`), 0.6391, 0.6394, true],
    ["different files", (q: number) => jpegUrl(`tables ${Math.round(q * 100)}`), 0.6291, 0.6391, false],
    // An encoder that gave PNG for both must not make every quality one setting.
    ["PNG in place of JPEG", () => "data:image/png;base64,AAAA", 0.5191, 0.5291, false],
    ["no file", () => "data:,", 0.5391, 0.5491, false],
  ])("%s", async (_case, write, a, b, same) => {
    const canvas = page(write);
    expect((await jpegSetting(a)) === (await jpegSetting(b))).toBe(same);
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
  });
});

describe("size-limit search", () => {
  const base = { width: 1000, height: 800, lossy: true };
  it.each([
    // target bytes, met, scale of the result
    [500_000, true, 1],
    [100_000, true, 0.6718],
    [50, false, null],
  ])("to %d bytes: met %s", async (budget, met, scale) => {
    const { attemptAt, calls } = fakeEncoder(photo);
    const { attempt, metTarget } = await searchTarget(attemptAt, base, budget);
    expect(metTarget).toBe(met);
    if (met) expect(attempt.blob.size).toBeLessThanOrEqual(budget);
    if (scale !== null) expect(attempt.width / 1000).toBeCloseTo(scale, 3);
    const scales = [...new Set(calls.map(([s]) => s))];
    expect(scales.length).toBeLessThanOrEqual(10);
    for (let i = 1; i < scales.length; i++) expect(scales[i]! / scales[i - 1]!).toBeLessThanOrEqual(0.9 + 1e-12);
    if (!met) {
      // The smallest attempt of all, and no scale that leaves a side below 16 pixels.
      expect(attempt.blob.size).toBe(Math.min(...calls.map(([s, q]) => Math.round(photo(s, q)))));
      expect(Math.min(...scales) * 800).toBeGreaterThanOrEqual(16);
    }
  });

  it("PNG: one encoding per round, no quality search", async () => {
    const { attemptAt, calls } = fakeEncoder((s) => 900_000 * s * s);
    const { metTarget, attempt } = await searchTarget(attemptAt, { ...base, lossy: false }, 200_000);
    expect(metTarget).toBe(true);
    expect(attempt.blob.size).toBeLessThanOrEqual(200_000);
    expect(new Set(calls.map(([s]) => s)).size).toBe(calls.length);
  });
});

describe("level search", () => {
  it("a lossy file that re-encodes larger is searched below its size, else kept", async () => {
    const { attemptAt, calls } = fakeEncoder(photo);
    const found = await searchLevel(attemptAt, { width: 1000, height: 800, lossy: true }, 1, 0.72, true, 300_000);
    expect(found!.blob.size).toBeLessThan(300_000);
    expect(Math.min(...calls.map(([, q]) => q))).toBe(0.3);
    expect(await searchLevel(attemptAt, { width: 1000, height: 800, lossy: true }, 1, 0.72, true, 100_000)).toBeNull();
    // Another format is returned even when larger.
    expect((await searchLevel(attemptAt, { width: 1000, height: 800, lossy: true }, 1, 0.72, false, 10))!.blob.size).toBeGreaterThan(10);
  });

  it.each([
    [0, [1]],
    [1, [0.75, 0.6, 0.48, 0.384]],
    [2, [0.5, 0.4, 0.32, 0.256, 0.2048]],
  ] as const)("a PNG that never gets smaller at level %d tries scales %j", async (level, scales) => {
    const { attemptAt, calls } = fakeEncoder(() => 5_000_000);
    expect(await searchLevel(attemptAt, { width: 1000, height: 800, lossy: false }, level, 0.72, true, 1000)).toBeNull();
    calls.forEach(([s], i) => expect(s).toBeCloseTo(scales[i]!, 9));
    expect(calls).toHaveLength(scales.length);
  });
});

describe("options and texts", () => {
  it.each([
    [{ targetKB: 5 }, { targetKB: 10 }],
    [{ targetKB: 99999 }, { targetKB: 51200 }],
    [{ targetKB: "abc" }, { targetKB: 500 }],
    [{ targetKB: 0 }, { targetKB: 500 }],
    [{ level: 3, mode: "x", format: "gif" }, { level: 1, mode: "level", format: "keep" }],
    [{ mode: "target", format: "webp", level: 0 }, { mode: "target", format: "webp", level: 0 }],
  ])("normalizeCompress(%j)", (given, expected) => expect(normalizeCompress(given)).toMatchObject(expected));

  it("writes limits, kept and unmet notes", () => {
    expect([limitText(2048), limitText(1500)]).toEqual(["2 MB", "1500 KB"]);
    expect(keptNote(1)).toBe(
      "Already well compressed: Balanced can't make it smaller, so you get your original file, unchanged. Try Small, or another format, to go smaller.",
    );
    expect(keptNote(2)).toMatch(/^Already well compressed: Even Small can't .* Try another format to go smaller\.$/);
    expect(unmetTargetNote([{ name: "big.png", size: 25_000 }], 10)).toBe(
      "big.png can't get under 10 KB: its smallest version, 24 KB, was saved.",
    );
  });
});

describe("the compression memo and queue", () => {
  const result = { blob: new Blob(["r"]), kept: false } as unknown as CompressResult;
  const deferred = () => {
    let resolve!: () => void;
    return { promise: new Promise<void>((r) => (resolve = r)), resolve };
  };

  it("shares one job between a preview and a run with the same options", async () => {
    let jobs = 0;
    const compress = createCompressor(async () => {
      jobs++;
      return result;
    });
    const file = new File(["x"], "a.jpg");
    const [a, b] = await Promise.all([compress(file, { level: 1 }), compress(file, { level: 1, mode: "level" })]);
    expect([a, b, jobs]).toEqual([result, result, 1]);
    await compress(file, { level: 1 });
    expect(jobs).toBe(1);
    await compress(file, { level: 2 });
    expect(jobs).toBe(2);
  });

  it("runs one job at a time; a waiter leaving does not cancel a current job; newer options abandon it", async () => {
    const gate = deferred();
    const order: string[] = [];
    const compress = createCompressor(async (file, options, check) => {
      order.push(`start ${file.name} ${options.level}`);
      if (file.name === "a.jpg" && options.level === 1) {
        await gate.promise;
        check();
      }
      order.push(`end ${file.name} ${options.level}`);
      return result;
    });
    const a = new File(["x"], "a.jpg");
    const b = new File(["x"], "b.jpg");
    const preview = new AbortController();
    const first = compress(a, { level: 1 }, preview.signal);
    const second = compress(b, { level: 1 });
    await new Promise((r) => setTimeout(r, 0));
    preview.abort();
    await expect(first).rejects.toMatchObject({ code: "cancelled" });
    // Still current: the job goes on and its result stays for the run.
    const run = compress(a, { level: 1 });
    gate.resolve();
    expect(await run).toBe(result);
    await second;
    expect(order).toEqual(["start a.jpg 1", "end a.jpg 1", "start b.jpg 1", "end b.jpg 1"]);
  });

  it("an abandoned job stops at its next check; a failed one is tried again", async () => {
    const gate = deferred();
    let failures = 0;
    const compress = createCompressor(async (file, options, check) => {
      if (options.level === 0) {
        await gate.promise;
        check();
        return result;
      }
      if (failures++ === 0) throw new EngineError("invalid_file", "bad");
      return result;
    });
    const file = new File(["x"], "a.jpg");
    const preview = new AbortController();
    const old = compress(file, { level: 0 }, preview.signal);
    await new Promise((r) => setTimeout(r, 0));
    preview.abort();
    const newer = compress(file, { level: 2 });
    gate.resolve();
    await expect(old).rejects.toMatchObject({ code: "cancelled" });
    await expect(newer).rejects.toMatchObject({ userMessage: "bad" });
    expect(await compress(file, { level: 2 })).toBe(result);
  });
});
