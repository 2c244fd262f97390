// own-modules: it mocks modules.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { EngineError } from "../../toolkit/errors";

// A PDF of pages, each either typed text or a scan (a picture, no text), behind pdf.js's interface.
let kinds = "";
const sent: Array<Record<string, string>> = [];
const recorded: unknown[][] = [];

vi.mock("../../documents/pdfjs", () => ({
  loadPdfjs: async () => ({ OPS: { paintImageXObject: 85, setFont: 37 } }),
  closePdf: () => undefined,
  openPdf: async () => ({
    numPages: kinds.length,
    getPage: async (n: number) => ({
      getTextContent: async () => ({
        items: kinds[n - 1] === "t" ? [{ str: `Typed text of page ${n} here`, transform: [1, 0, 0, 1, 0, 700], height: 10, hasEOL: false }] : [],
      }),
      getOperatorList: async () => ({ fnArray: kinds[n - 1] === "s" ? [85] : [], argsArray: [[]] }),
      cleanup: () => undefined,
    }),
  }),
}));
vi.mock("../../host/recent", () => ({ recordRun: (...args: unknown[]) => recorded.push(args) }));
vi.mock("../server", async (original) => ({
  ...(await original<typeof import("../server")>()),
  sendToConverter: async (request: { form: FormData }) => {
    const fields = Object.fromEntries([...request.form.entries()].map(([k, v]) => [k, typeof v === "string" ? v : "file"]));
    sent.push(fields);
    const pages = String(fields.pages ?? "")
      .split(",")
      .flatMap((part) => {
        const [a, b] = part.split("-").map(Number);
        return Array.from({ length: (b ?? a!) - a! + 1 }, (_, i) => a! + i);
      });
    const body = { pages: pages.map((page) => ({ page, lines: [{ text: `Recognised page ${page}`, box: [0, 0, 200, 20], conf: 0.9 }] })) };
    return { status: 200, blob: new Blob([JSON.stringify(body)]), disposition: null };
  },
}));

const { default: engine } = await import("./pdf-to-txt-ocr");

const run = (options: Record<string, unknown> = {}) =>
  engine.run({
    files: [new File(["%PDF"], "Report.pdf")],
    options: { ocr: "auto", password: "", ...options },
    quality: 1,
    signal: new AbortController().signal,
    onProgress: () => undefined,
    onStage: () => undefined,
  });
const failure = async (options: Record<string, unknown> = {}) => {
  const error = await run(options).catch((e: unknown) => e);
  expect(error).toBeInstanceOf(EngineError);
  return [(error as EngineError).code, (error as EngineError).userMessage];
};

describe("PDF to TXT (OCR)", () => {
  beforeEach(() => {
    sent.length = 0;
    recorded.length = 0;
  });

  it("reads a PDF of text pages here, records a local run and sends nothing", async () => {
    kinds = "tt";
    const [out] = await run({ password: "secret" });
    expect(out!.text).toBe("--- Page 1 ---\n\nTyped text of page 1 here\n\n--- Page 2 ---\n\nTyped text of page 2 here\n");
    expect(out!.local).toBe(true);
    expect(out!.name).toBe("Report.txt");
    expect(sent).toEqual([]);
    expect(recorded).toEqual([["pdf-to-txt-ocr", 1, true]]);
  });

  it("sends 30 scanned pages of 40 once, with their list, and keeps the typed pages' own text", async () => {
    kinds = "s".repeat(20) + "tttt" + "s".repeat(10) + "tttttt";
    const [out] = await run();
    expect(sent).toEqual([{ file: "file", pages: "1-20,25-34" }]);
    expect(out!.text).toContain("--- Page 21 ---\n\nTyped text of page 21 here");
    expect(out!.text).toContain("--- Page 34 ---\n\nRecognised page 34");
    expect(out!.note).toBe("Text in English. OCR can misread a character or skip a line, so compare the text with the original, especially names and numbers.");
    expect(out!.local).toBeUndefined();
  });

  it.each([
    [
      "31 scanned pages",
      "s".repeat(31) + "ttttttttt",
      {},
      "too_large",
      "This PDF has 31 scanned pages. The web version reads up to 30 scanned pages at a time; split it with Split PDF, or use the Vorn app.",
    ],
    [
      "a password and a scanned page",
      "ts",
      { password: "secret" },
      "invalid_file",
      "This PDF is password protected and has scanned pages, which are read on our server. Our server can't open a locked PDF: remove the password and try again, or use the Vorn app.",
    ],
    ["no text and no scans", "x", {}, "invalid_file", "This PDF has no text and no scanned pages to read."],
    ["2001 pages", "t".repeat(2001), {}, "too_large", "This PDF has 2001 pages. The web version reads up to 2000 pages at a time; the Vorn app handles bigger documents."],
  ])("fails before sending anything: %s", async (_name, pdf, options, code, message) => {
    kinds = pdf;
    expect(await failure(options)).toEqual([code, message]);
    expect(sent).toEqual([]);
  });

  it("sends every page with Use OCR on every page", async () => {
    kinds = "tst";
    const [out] = await run({ ocr: "all" });
    expect(sent).toEqual([{ file: "file", pages: "1-3" }]);
    expect(out!.text).toBe("--- Page 1 ---\n\nRecognised page 1\n\n--- Page 2 ---\n\nRecognised page 2\n\n--- Page 3 ---\n\nRecognised page 3\n");
  });
});
