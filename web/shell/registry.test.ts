import { afterEach, describe, expect, it } from "vitest";
import { findTool, TOOLS } from "./catalogue";
import { MODULE_LOADERS } from "./modules";
import {
  blockedUpdate,
  blockingReason,
  filesPerRun,
  loadEngine,
  toolEntry,
  TOOL_REGISTRY,
  unblockUpdate,
  validatePdfReady,
  type ToolEngine,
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
    expect(typeof toolEntry("scan-passport")?.onReset).toBe("function");
    expect(typeof toolEntry("print-pdf")?.onReset).toBe("function");
    expect(toolEntry("heic-to-png")?.editor).toBeUndefined();
    expect(toolEntry("heic-to-jpg")?.quality).toBe(true);
    expect(Object.keys(TOOL_REGISTRY)).toHaveLength(30);
  });
});

describe("loadEngine", () => {
  afterEach(() => {
    for (const key of Object.keys(MODULE_LOADERS)) delete MODULE_LOADERS[key];
  });

  it("rejects while the tool's module has no loader", async () => {
    delete MODULE_LOADERS["pdf-to-txt-ocr"];
    await expect(loadEngine("pdf-to-txt-ocr")).rejects.toThrow();
  });

  it("builds the server engine for an online tool without an entry", async () => {
    MODULE_LOADERS.server = () => import("../online/server");
    const engine = await loadEngine("pdf-to-doc");
    expect(typeof engine?.run).toBe("function");
  });

  it("gives none for a local tool without an entry", () => {
    expect(loadEngine("no-such-tool")).toBeUndefined();
  });

  it("takes the default export of a local tool's module", async () => {
    const engine: ToolEngine = { run: async () => [] };
    MODULE_LOADERS["merge-pdf"] = async () => ({ default: engine });
    await expect(loadEngine("merge-pdf")).resolves.toBe(engine);
  });

  it("gives online tools without an entry createServerEngine of their slug", async () => {
    const made: string[] = [];
    MODULE_LOADERS.server = async () => ({
      createServerEngine: (slug: string) => {
        made.push(slug);
        return { run: async () => [] };
      },
    });
    await loadEngine("pdf-to-doc");
    await loadEngine("doc-to-pdf");
    expect(made).toEqual(["pdf-to-doc", "doc-to-pdf"]);
  });

  it("asks the loader again on every call", async () => {
    let calls = 0;
    MODULE_LOADERS["heic-to-jpg"] = async () => {
      calls += 1;
      return { default: { run: async () => [] } };
    };
    await loadEngine("heic-to-jpg");
    await loadEngine("heic-to-jpg");
    expect(calls).toBe(2);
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

  it("validate wins over blocked", () => {
    expect(blockingReason({ validate: () => "Add two files." }, { blocked: "x" })).toBe("Add two files.");
    expect(blockingReason({ validate: () => "" }, { blocked: "x" })).toBe("x");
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
