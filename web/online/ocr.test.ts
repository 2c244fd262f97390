import { describe, expect, it } from "vitest";
import { EngineError } from "../toolkit/errors";
import {
  formatPageList,
  languageNote,
  OCR_MAX_ANSWER_BYTES,
  ocrPageToText,
  parseOcrAnswer,
  requestOcr,
  tidyOcrText,
  type OcrLine,
  type OcrPage,
} from "./ocr";
import type { ConverterTransport } from "./server";

const page = (lines: OcrLine[], engine = "paddle"): OcrPage => ({ page: 1, width: 1000, height: 1000, engine, lines });
// A line of one row at height y, 20 high, starting at x with 10 units per character.
const line = (text: string, y: number, extra: Partial<OcrLine> & { x?: number } = {}): OcrLine => {
  const x = extra.x ?? 0;
  return { text, box: [x, y, x + 10 * text.length, y + 20], conf: 0.9, ...extra };
};

const ARABIC_A = "\u0643\u062a\u0627\u0628"; // kitab
const ARABIC_B = "\u062c\u062f\u064a\u062f"; // jadid
const HEBREW = "\u05e9\u05dc\u05d5\u05dd";

describe("ocrPageToText", () => {
  it.each([
    ["tesseract 0.3 dropped", "tesseract", 0.3, true, ""],
    ["tesseract 0.3 kept without dropping", "tesseract", 0.3, false, "Hello there"],
    ["paddle 0.45 is junk", "paddle", 0.45, true, ""],
    ["tesseract 0.45 is kept", "tesseract", 0.45, true, "Hello there"],
    ["an unknown engine uses 0.5", "other", 0.45, true, ""],
  ])("confidence: %s", (_name, engine, conf, dropJunk, expected) => {
    expect(ocrPageToText(page([line("Hello there", 0, { conf })], engine), { dropJunk })).toBe(expected);
  });

  it("drops a stray bar far from the words, and a line of stray glyphs only", () => {
    const words = [
      { text: "|", box: [0, 0, 2, 20] },
      { text: "Total", box: [100, 0, 150, 20] },
      { text: "due", box: [160, 0, 190, 20] },
    ];
    const strays = [
      { text: "|", box: [0, 40, 2, 60] },
      { text: "'", box: [50, 40, 52, 60] },
    ];
    const text = ocrPageToText(page([{ text: "| Total due", box: [0, 0, 190, 20], conf: 1, words }, { text: "| '", box: [0, 40, 52, 60], conf: 1, words: strays }]));
    expect(text).toBe("Total due");
  });

  it("merges fragments of one visual row of the same block, not of another block", () => {
    const left = line("Name:", 100, { block: 1 });
    const right = { ...line("Ada Lovelace", 104, { block: 1 }), box: [300, 104, 420, 124] };
    expect(ocrPageToText(page([left, right]))).toBe("Name: Ada Lovelace");
    expect(ocrPageToText(page([left, { ...right, block: 2 }]))).toBe("Name:\n\nAda Lovelace");
  });

  it("joins wrapped lines with reflow and keeps them apart without", () => {
    const lines = [line("inter-", 0), line("national", 22), line("end.", 44), line("Next", 66)];
    expect(ocrPageToText(page(lines), { reflow: true })).toBe("inter-national end. Next");
    expect(ocrPageToText(page(lines))).toBe("inter-\nnational\nend.\nNext");
  });

  it("starts paragraphs at large gaps, but measures from a dropped line's bottom", () => {
    const lines = [line("First line", 0), line("noise", 22, { conf: 0.1 }), line("Second line", 44)];
    expect(ocrPageToText(page(lines), { dropJunk: true })).toBe("First line\nSecond line");
    expect(ocrPageToText(page([line("First line", 0), line("Second line", 44)]))).toBe("First line\n\nSecond line");
  });

  it("orders the words of Arabic and Hebrew rows right to left, with digits and Latin words", () => {
    const arabic: OcrLine = {
      text: `${ARABIC_A} PDF 2024`,
      box: [0, 0, 300, 20],
      conf: 0.9,
      words: [
        { text: "2024", box: [0, 0, 40, 20] },
        { text: "PDF", box: [60, 0, 90, 20] },
        { text: ARABIC_B, box: [110, 0, 180, 20] },
        { text: ARABIC_A, box: [200, 0, 300, 20] },
      ],
    };
    const hebrew: OcrLine = {
      text: `${HEBREW} 12`,
      box: [0, 30, 100, 50],
      conf: 0.9,
      words: [
        { text: "12", box: [0, 30, 20, 50] },
        { text: HEBREW, box: [40, 30, 100, 50] },
      ],
    };
    expect(ocrPageToText(page([arabic, hebrew]))).toBe(`${ARABIC_A} ${ARABIC_B} PDF 2024\n${HEBREW} 12`);
  });

  it("brings presentation forms to plain letters", () => {
    expect(ocrPageToText(page([line("\ufedb\ufe98\ufe8e\ufe8f", 0)]))).toBe(ARABIC_A);
  });

  it("skips lines that fail the check and gives empty text for an empty page", () => {
    const bad = [{ text: 3, box: [0, 0, 1, 1] }, { text: "x", box: [0, 0, 1] }, { text: "y", box: [0, 0, Infinity, 1] }] as OcrLine[];
    expect(ocrPageToText(page(bad))).toBe("");
    expect(ocrPageToText(page([...bad, line("kept", 0)]))).toBe("kept");
  });
});

describe("tidyOcrText", () => {
  it("takes table bars off the ends of lines and squeezes blank lines", () => {
    expect(tidyOcrText("| | cell one |  \n|¦|\n\n\n\nnext |")).toBe("cell one\n\nnext");
  });
});

describe("formatPageList", () => {
  it.each([
    [[5, 1, 2, 3, 3], "1-3,5"],
    [[2, 3, 4, 7, 9, 10], "2-4,7,9-10"],
    [[8], "8"],
    [[], ""],
  ])("%j gives %s", (pages, expected) => {
    expect(formatPageList(pages)).toBe(expected);
  });
});

describe("languageNote", () => {
  it.each([
    ["This is the report for you and the team", "Text in English. "],
    [`${ARABIC_A} ${ARABIC_B} PDF Word`, "Text in English and Arabic. "],
    ["12 345 678", ""],
    ["le chat est dans la maison", "Text in French. "],
    ["le chat est dans maison", "Text in English. "],
    ["der Hund und die Katze ist nicht hier", "Text in German. "],
    ["\ufeff12", ""],
  ])("%s", (text, expected) => {
    expect(languageNote(text)).toBe(expected);
  });
});

describe("the answer", () => {
  it("builds pages with their defaults", () => {
    expect(parseOcrAnswer({ engine: "tesseract", pages: [{ lines: [] }, { page: 4, width: 10, height: "x", engine: "paddle", lines: [] }] })).toEqual([
      { page: 1, width: 0, height: 0, engine: "tesseract", lines: [] },
      { page: 4, width: 10, height: 0, engine: "paddle", lines: [] },
    ]);
  });

  const service = (body: string): { transport: ConverterTransport; fields: Array<[string, string]>; limits: unknown[] } => {
    const fields: Array<[string, string]> = [];
    const limits: unknown[] = [];
    return {
      fields,
      limits,
      transport: {
        fetch: async (_url, init) => {
          limits.push(init.maxResponseBytes);
          for (const [k, v] of (init.body as FormData).entries()) fields.push([k, typeof v === "string" ? v : `file:${(v as File).name}`]);
          return new Response(body, { status: 200 });
        },
        delay: async () => {},
        token: async () => "tok",
        timeoutMs: 1000,
      },
    };
  };
  const ask = (transport: ConverterTransport, pages?: string) =>
    requestOcr({ slug: "pdf-to-txt-ocr", file: new Blob(["%PDF"]), fileName: "scan.pdf", pages, signal: new AbortController().signal, job: "ocr-pdf" }, transport);

  it("sends the file and the page list and reads the pages", async () => {
    const s = service(JSON.stringify({ pages: [{ page: 2, lines: [line("Hi", 0)] }] }));
    const pages = await ask(s.transport, "2-4");
    expect(s.fields).toEqual([
      ["file", "file:scan.pdf"],
      ["pages", "2-4"],
    ]);
    expect(pages.map((p) => p.page)).toEqual([2]);
    expect(s.limits).toEqual([OCR_MAX_ANSWER_BYTES]);
  });

  it.each([["not json"], [JSON.stringify({ pages: [{ lines: [] }, { page: 2 }] })], [JSON.stringify({ pages: {} })], [JSON.stringify([1])]])(
    "rejects a body of the wrong shape as a whole: %s",
    async (body) => {
      const failure = await ask(service(body).transport).catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(EngineError);
      expect((failure as EngineError).code).toBe("server");
    },
  );
});
