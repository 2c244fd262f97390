import { describe, expect, it, vi } from "vitest";
import type { ToolDefinition } from "../../toolkit/contract";
import { findTool, TOOLS } from "./catalogue";
import { blockedUpdate, unblockUpdate } from "../../toolkit/use-blocked";
import {
  blockingReason,
  filesPerRun,
  loadEngine,
  registryEntry,
  toolEntry,
  TOOL_REGISTRY,
  validatePdfReady,
} from "./registry";

function tool(slug: string) {
  const found = findTool(slug);
  if (!found) throw new Error(slug);
  return found;
}

describe("filesPerRun", () => {
  it.each([
    ["document-viewer", 1],
    ["pdf-reader", 1],
    ["extract-text-ocr", 10],
    ["pdf-to-doc", 10],
    ["doc-to-pdf", 10],
    ["pdf-to-txt-ocr", 1],
    ["merge-pdf", 100],
    ["heic-to-jpg", 50],
    ["scan-document", 30],
    ["scan-id-card", 2],
    ["sign-pdf", 1],
  ])("%s takes %i", (slug, count) => {
    expect(filesPerRun(tool(slug), toolEntry(slug))).toBe(count);
  });

  it("caps online tools at SERVER_MAX_FILES and gives at least 1", () => {
    expect(filesPerRun(tool("doc-to-pdf"), { maxFiles: 40 })).toBe(10);
    expect(filesPerRun(tool("heic-to-jpg"), { maxFiles: 0 })).toBe(1);
    expect(filesPerRun(tool("heic-to-jpg"), undefined)).toBe(50);
  });
});

describe("toolEntry", () => {
  it("has no entry for pdf-to-doc, pdf-to-ppt, pdf-to-xls and document-viewer", () => {
    const without = TOOLS.filter((t) => toolEntry(t.slug) === undefined).map((t) => t.slug);
    expect(without.sort()).toEqual(["document-viewer", "pdf-to-doc", "pdf-to-ppt", "pdf-to-xls"]);
  });

  it("gives none for unknown slugs", () => {
    expect(toolEntry("no-such-tool")).toBeUndefined();
    expect(toolEntry("constructor")).toBeUndefined();
  });

  it("keeps the switches of the table", () => {
    expect(toolEntry("merge-pdf")).toMatchObject({ ownsFileList: true, maxFiles: 100, defaultOptions: { passwords: {}, skip: [] } });
    expect(toolEntry("pdf-reader")?.autoRun).toBe(true);
    expect(toolEntry("base64-encoder-decoder")?.input).toBe("files-or-text");
    expect(toolEntry("pdf-to-txt-ocr")?.partlyLocal).toBe(true);
    expect(typeof toolEntry("scan-passport")?.reset).toBe("function");
    expect(typeof toolEntry("print-pdf")?.reset).toBe("function");
    expect(toolEntry("heic-to-png")?.editor).toBeUndefined();
    expect(toolEntry("heic-to-jpg")?.quality).toBe(true);
    expect(Object.keys(TOOL_REGISTRY)).toHaveLength(30);
  });
});

describe("loadEngine", () => {
  it.each(["pdf-to-doc", "document-viewer", "doc-to-pdf"])("builds the server engine for the online tool %s", async (slug) => {
    const engine = await loadEngine(slug);
    expect(typeof engine?.run).toBe("function");
  });

  it("gives none for a tool the catalogue doesn't know", () => {
    expect(loadEngine("no-such-tool")).toBeUndefined();
    expect(loadEngine("constructor")).toBeUndefined();
  });

  it("takes the default export of a local tool's module", async () => {
    const module = await import("../../image-tools/heic-to-png/heic-to-png");
    await expect(loadEngine("heic-to-png")).resolves.toBe(module.default);
  });
});

describe("registryEntry", () => {
  const definition = (run?: ToolDefinition["run"], load: ToolDefinition["load"] = async () => ({ run: async () => [] })): ToolDefinition => ({
    slug: "x", name: "X", categorySlug: "utilities", verb: "Convert", accept: "", related: ["a", "b", "c"], engine: "browser", load,
    ...(run ? { run } : {}),
  });

  it("gives none for a tool without run facts", () => {
    expect(registryEntry(definition())).toBeUndefined();
  });

  it("asks the tool's loader again on every call, and passes a failed load on", async () => {
    let calls = 0;
    const entry = registryEntry(definition({ maxFiles: 1 }, async () => {
      calls += 1;
      if (calls === 3) throw new Error("chunk failed");
      return { run: async () => [] };
    }));
    await entry?.load?.();
    await entry?.load?.();
    expect(calls).toBe(2);
    await expect(entry?.load?.()).rejects.toThrow("chunk failed");
  });

  it("keeps the tool's own reset", () => {
    const reset = vi.fn(async () => undefined);
    expect(registryEntry(definition({ maxFiles: 1, reset }))?.reset).toBe(reset);
  });

  it("freezes its default options apart from the tool's", () => {
    const defaults = { mode: "encode" };
    const entry = registryEntry(definition({ maxFiles: 1, defaultOptions: defaults }));
    expect(Object.isFrozen(entry?.defaultOptions)).toBe(true);
    expect(entry?.defaultOptions).not.toBe(defaults);
    expect(entry?.pdfReady).toBeUndefined();
    expect(registryEntry(definition({ maxFiles: 1, pdfReady: true }))?.pdfReady).toBe(true);
  });
});

describe("blockingReason", () => {
  const sign = toolEntry("sign-pdf");
  const resize = toolEntry("resize-image");
  it.each([
    ["sign-pdf before its editor reported", sign, {}, "Reading the PDF…"],
    ["sign-pdf with blocked none", sign, { blocked: null }, undefined],
    ["sign-pdf with a sentence", sign, { blocked: "Enter the password." }, "Enter the password."],
    ["sign-pdf with the empty text", sign, { blocked: "" }, undefined],
    ["resize-image without blocked", resize, {}, undefined],
    ["resize-image with the empty text", resize, { blocked: "" }, undefined],
    ["resize-image with a sentence", resize, { blocked: "Enter a width." }, "Enter a width."],
    ["no entry with a sentence", undefined, { blocked: "Wait." }, "Wait."],
  ])("%s", (_, entry, options, expected) => {
    expect(blockingReason(entry, options)).toBe(expected);
  });

  it("blocks merge-pdf after a reset to fresh defaults", () => {
    const defaults = { ...toolEntry("merge-pdf")?.defaultOptions };
    expect(blockingReason(toolEntry("merge-pdf"), defaults)).toBe("Reading the PDF…");
  });
});

describe("validatePdfReady", () => {
  it.each([
    [{}, "Reading the PDF…"],
    [{ blocked: undefined }, "Reading the PDF…"],
    [{ blocked: null }, undefined],
    [{ blocked: "" }, undefined],
    [{ blocked: "Checking the files…" }, "Checking the files…"],
  ])("%j gives %s", (options, expected) => {
    expect(validatePdfReady(options)).toBe(expected);
  });
});

describe("useBlocked updates", () => {
  it("returns the same options when blocked already equals the reason", () => {
    const options = { a: 1, blocked: "Reading…" };
    expect(blockedUpdate("Reading…")(options)).toBe(options);
    const none = { a: 1 };
    expect(blockedUpdate(undefined)(none)).toBe(none);
    expect(blockedUpdate("")(none)).toBe(none);
  });

  it("writes a changed reason", () => {
    expect(blockedUpdate("Wait.")({ a: 1 })).toEqual({ a: 1, blocked: "Wait." });
    expect(blockedUpdate(null)({ blocked: "Wait." })).toEqual({ blocked: null });
  });

  it("clears a sentence when the editor goes away", () => {
    expect(unblockUpdate({ blocked: "Wait." })).toEqual({ blocked: null });
    const clear = { blocked: null };
    expect(unblockUpdate(clear)).toBe(clear);
  });
});
