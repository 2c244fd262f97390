import { afterEach, describe, expect, it, vi } from "vitest";
import {
  EngineError,
  invalidFileError,
  isOutOfMemoryError,
  passwordError,
  throwIfAborted,
  toEngineError,
  TOO_LARGE_TEXT,
  tooLargeError,
} from "../toolkit/errors";
import { failureSummary, runBatch, runEach } from "../toolkit/batch";
import { baseName, extensionOf, fileKey, padIndex, renameExtension, suffixedName, textResult } from "../toolkit/names";

afterEach(() => vi.restoreAllMocks());

describe("error constructors", () => {
  it.each([
    [invalidFileError("a.png"), "invalid_file", "We couldn't read a.png. Check that it opens on your device and try again."],
    [invalidFileError("a.png", "It is damaged or incomplete."), "invalid_file", "We couldn't read a.png. It is damaged or incomplete."],
    [invalidFileError(undefined, "It is damaged."), "invalid_file", "We couldn't read this file. It is damaged."],
    [invalidFileError(), "invalid_file", "We couldn't read this file. Check that it opens on your device and try again."],
    [tooLargeError(), "too_large", TOO_LARGE_TEXT],
    [tooLargeError("Big."), "too_large", "Big."],
    [passwordError(true), "password", "That password didn't open this PDF. Check it and try again."],
  ])("%#: %s", (error, code, message) => {
    expect([error.code, error.userMessage]).toEqual([code, message]);
  });

  it("throwIfAborted throws cancelled only for an aborted signal", () => {
    expect(() => throwIfAborted(undefined)).not.toThrow();
    expect(() => throwIfAborted(new AbortController().signal)).not.toThrow();
    expect(() => throwIfAborted(AbortSignal.abort())).toThrow(expect.objectContaining({ code: "cancelled" }));
  });
});

describe("toEngineError", () => {
  it.each([
    [new RangeError("Invalid array length"), true],
    ["Out of memory", true],
    [new Error("WebAssembly.Memory(): could not allocate memory: Cannot enlarge memory"), true],
    [{ message: "Array buffer allocation failed" }, true],
    [new Error("bad marker"), false],
    [undefined, false],
  ])("memory exhaustion of %s is %s", (failure, expected) => {
    expect(isOutOfMemoryError(failure)).toBe(expected);
  });

  it("keeps engine errors, maps aborts silently and logs the rest", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const own = tooLargeError("x");
    expect(toEngineError(own)).toBe(own);
    expect(toEngineError(new DOMException("stop", "AbortError")).code).toBe("cancelled");
    expect(log).not.toHaveBeenCalled();
    expect(toEngineError("Out of memory").userMessage).toBe(TOO_LARGE_TEXT);
    expect(toEngineError(new Error("x"), { fileName: "b.png" }).userMessage).toBe(
      "We couldn't read b.png. Check that it opens on your device and try again.",
    );
    expect(toEngineError(new Error("x"), { fallback: "server" }).code).toBe("server");
    expect(log).toHaveBeenCalledTimes(3);
    expect(log.mock.calls[0]![0]).toBe("[engine]");
  });
});

describe("names", () => {
  it.each([
    ["C:\\Photos\\IMG 1.heic", "IMG 1"],
    ["a/b/archive.tar.gz", "archive.tar"],
    [".bashrc", ".bashrc"],
    ["   .png", "file"],
    ["", "file"],
  ])("baseName(%j) = %j", (name, expected) => expect(baseName(name)).toBe(expected));

  it("builds names and indexes", () => {
    expect(suffixedName("scan.pdf", "pages-1-3", ".pdf")).toBe("scan-pages-1-3.pdf");
    expect(renameExtension("IMG_0042.HEIC", "jpg")).toBe("IMG_0042.jpg");
    expect([extensionOf("README"), extensionOf("a.TXT"), extensionOf(".env")]).toEqual(["", ".txt", ""]);
    expect([padIndex(10, 10), padIndex(1, 100), padIndex(3, 12), padIndex(3, 9)]).toEqual(["10", "001", "03", "3"]);
    expect(fileKey({ name: "a.png", size: 12, lastModified: 1700000000000 })).toBe("a.png|12|1700000000000");
  });

  it("textResult carries the text as UTF-8", async () => {
    const out = textResult("a.txt", "ü");
    expect([out.name, out.text, out.blob.type, out.blob.size]).toEqual(["a.txt", "ü", "text/plain;charset=utf-8", 2]);
  });
});

describe("runEach and runBatch", () => {
  const files = (n: number) => Array.from({ length: n }, (_, i) => new File(["x"], `f${i}.png`));
  const context = () => {
    const progress: number[] = [];
    return { progress, signal: new AbortController().signal, onProgress: (p: number) => progress.push(p) };
  };
  const output = (name: string) => ({ name, blob: new Blob([]) });
  const failWith = (...errors: (EngineError | null)[]) => async (file: File, i: number) => {
    const error = errors[i];
    if (error) throw error;
    return output(file.name);
  };

  it("report progress per file and complete with results in order", async () => {
    const ctx = context();
    const results = await runEach(files(2), ctx, async (file, _i, report) => {
      report(0.5);
      report(7);
      return file.name;
    });
    expect(results).toEqual(["f0.png", "f1.png"]);
    expect(ctx.progress).toEqual([0, 0.25, 0.5, 0.5, 0.75, 1, 1]);
  });

  it("no files: progress 0 and an empty list", async () => {
    const ctx = context();
    expect(await runBatch([], ctx, failWith())).toEqual([]);
    expect(await runEach([], ctx, async () => 1)).toEqual([]);
    expect(ctx.progress).toEqual([0, 0]);
  });

  it("runEach stops at the first failure, normalised with the file's name", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(runEach(files(2), context(), failWith(null, new Error("boom") as EngineError))).rejects.toMatchObject({
      code: "invalid_file",
      userMessage: "We couldn't read f1.png. Check that it opens on your device and try again.",
    });
  });

  it("runBatch splices lists and notes skipped files on the first result", async () => {
    const broken = invalidFileError("f0.png", "It is damaged or incomplete.");
    const results = await runBatch(files(3), context(), async (file, i) => {
      if (i === 0) throw broken;
      return i === 1 ? [output("a"), output("b")] : output(file.name);
    });
    expect(results.map((r) => r.name)).toEqual(["a", "b", "f2.png"]);
    expect(results[0]!.runNote).toBe("1 file was not converted. We couldn't read f0.png. It is damaged or incomplete.");
    expect(results[1]!.runNote).toBeUndefined();
  });

  it.each([
    ["one unreadable file", 1, [invalidFileError("f0.png")], "invalid_file"],
    ["every file too large", 2, [tooLargeError("first"), tooLargeError("second")], "too_large"],
    ["an unskippable code", 3, [null, new EngineError("unsupported_browser", "u"), null], "unsupported_browser"],
    ["a cancelled file", 2, [new EngineError("cancelled", "Cancelled."), null], "cancelled"],
  ])("runBatch fails on %s", async (_label, count, errors, code) => {
    const run = runBatch(files(count), context(), failWith(...errors));
    await expect(run).rejects.toMatchObject({ code });
    if (code === "too_large") await expect(run).rejects.toMatchObject({ userMessage: "first" });
  });

  it("checks cancellation before each file", async () => {
    const controller = new AbortController();
    const seen: number[] = [];
    const run = runBatch(files(3), { signal: controller.signal, onProgress: () => {} }, async (file, i) => {
      seen.push(i);
      controller.abort();
      return output(file.name);
    });
    await expect(run).rejects.toMatchObject({ code: "cancelled" });
    expect(seen).toEqual([0]);
  });

  it("failureSummary names up to three and counts the rest", () => {
    const failures = ["a.png", "big.png", "c.png", "d.png"].map((name) => ({ name, error: invalidFileError(name) }));
    failures[1] = { name: "big.png", error: tooLargeError() };
    expect(failureSummary(failures)).toBe(
      "4 files were not converted. We couldn't read a.png. Check that it opens on your device and try again. " +
        `big.png: ${TOO_LARGE_TEXT} We couldn't read c.png. Check that it opens on your device and try again. And 1 more.`,
    );
  });
});
