import { describe, expect, it } from "vitest";
import { EngineError } from "../toolkit/errors";
import { AnswerTooLargeError, HostNetworkError, UnrequestedEncodingError } from "../host/hostFetch";
import { FormReadError } from "../host/multipart";
import {
  CONVERTER_MAX_ANSWER_BYTES,
  converterError,
  converterRouteFor,
  createServerEngine,
  filenameFromDisposition,
  resultName,
  sendToConverter,
  shouldRetry,
  type ConverterFetch,
  type ConverterTransport,
} from "./server";
import { conversion as docToPdf } from "./doc-to-pdf/tool";
import { conversion as documentViewer } from "./document-viewer/tool";
import { conversion as pdfToDoc } from "./pdf-to-doc/tool";
import { conversion as pptToPdf } from "./ppt-to-pdf/tool";
import { conversion as xlsToPdf } from "./xls-to-pdf/tool";

const bytes = (text: string) => new TextEncoder().encode(text);

describe("filenameFromDisposition", () => {
  it.each([
    [null, null],
    ["attachment", null],
    ["attachment; filename*=UTF-8''Report%20Q1.pdf", "Report Q1.pdf"],
    ["attachment; filename*=utf-8'en'%C3%9Cbersicht.pdf; size=3", "Übersicht.pdf"],
    ["attachment; filename*=Utf-8''x.pdf; filename=\"plain.pdf\"", "plain.pdf"],
    ["attachment; filename*=ISO-8859-1''x.pdf; filename=fallback.pdf", "fallback.pdf"],
    ["attachment; filename*=UTF-8''%E0%A4%A.pdf; filename=\"ok.pdf\"", "ok.pdf"],
    ["attachment; filename=\"../a.pdf\"", "_a.pdf"],
    ["attachment; filename = report.pdf ; x=1", "report.pdf"],
    ["attachment; filename=\"a\\u0001b\u202e.pdf\"".replace("\\u0001", "\u0001"), "a_b.pdf"],
    ["attachment; filename=\"...\"", null],
    [`attachment; filename="${"x".repeat(300)}.pdf"`, "x".repeat(180)],
  ])("%j gives %j", (header, expected) => {
    expect(filenameFromDisposition(header)).toBe(expected);
  });
});

describe("result names", () => {
  it.each([
    ["Letter.docx", "pdf", "attachment; filename=result.docx", "Letter.pdf"],
    ["Letter.docx", "pdf", "attachment; filename*=UTF-8''Brief%201.PDF", "Brief 1.PDF"],
    ["my deck.v2.pptx", "pdf", null, "my deck.v2.pdf"],
    [".hidden", "pdf", null, ".hidden.pdf"],
  ])("%s → %s", (input, out, disposition, expected) => {
    expect(resultName(input, out, disposition)).toBe(expected);
  });
});

describe("routes", () => {
  it.each([
    ["doc-to-pdf", "a.docx", "/convert/ppt-to-pdf", docToPdf],
    ["ppt-to-pdf", "a.PPTX", "/convert/ppt-to-pdf", pptToPdf],
    ["xls-to-pdf", "a.csv", "/convert/xls-to-pdf", xlsToPdf],
    ["document-viewer", "a.csv", "/convert/xls-to-pdf", documentViewer],
    ["document-viewer", "a.pptx", "/convert/ppt-to-pdf", documentViewer],
    ["pdf-to-doc", "a.pdf", "/convert", pdfToDoc],
    ["doc-to-pdf", ".docx", null, docToPdf],
    ["doc-to-pdf", "a.pptx", null, docToPdf],
    ["document-viewer", "a.pdf", null, documentViewer],
  ])("%s takes %s to %s", (_slug, name, path, conversion) => {
    expect(converterRouteFor(conversion, name)?.path ?? null).toBe(path);
  });
});

describe("converterError", () => {
  const timedOut = bytes(JSON.stringify({ error: "Conversion timed out" }));
  it.each([
    [413, "convert", "a.docx", new Uint8Array(), "too_large", '"a.docx" is over 30 MB, the limit for the web version. The Vorn app handles bigger files.'],
    [415, "convert", "a.docx", new Uint8Array(), "invalid_file", `We couldn't convert "a.docx". It may be damaged, password protected, or over 50 pages.`],
    [422, "ocr-image", "p.jpg", new Uint8Array(), "invalid_file", `We couldn't read "p.jpg". It may be damaged, or not really an image.`],
    [400, "ocr-pdf", "s.pdf", new Uint8Array(), "invalid_file", `We couldn't read the scanned pages of "s.pdf". It may be damaged, or have more than 30 scanned pages.`],
    [429, "convert", "a.docx", new Uint8Array(), "rate_limited", "That's a lot of conversions in a short time. Please wait a minute, then try again."],
    [524, "convert", "a.xlsx", new Uint8Array(), "busy", `"a.xlsx" took too long to convert on the web. Very long or complex files, or files that are damaged or not really XLSX files, are the usual cause.`],
    [524, "convert", "Scan.PDF", new Uint8Array(), "busy", `"Scan.PDF" took too long to convert on the web. Large scanned PDFs are the usual cause: split it into smaller parts with Split PDF and convert those.`],
    [504, "convert", "noext", timedOut, "busy", `"noext" took too long to convert on the web. Very long or complex files, or files that are damaged or not really Office files, are the usual cause.`],
    [524, "ocr-image", "p.jpg", new Uint8Array(), "busy", `"p.jpg" took too long to read on the web. Please try again in a minute, or use the Vorn app.`],
    [504, "convert", "a.docx", bytes("<html>"), "busy", "The converter is busy right now. Please try again in a minute."],
    [403, "convert", "a.docx", new Uint8Array(), "verification", "We couldn't complete the security check. Refresh the page and try again."],
    [502, "convert", "a.docx", new Uint8Array(), "busy", "The converter is busy right now. Please try again in a minute."],
    [201, "convert", "a.docx", new Uint8Array(), "server", "Something went wrong on our side. Please try again."],
  ] as const)("%i %s %s", (status, job, name, body, code, message) => {
    const error = converterError(status, name, body, job);
    expect([error.code, error.userMessage]).toEqual([code, message]);
  });
});

describe("retry decision", () => {
  it.each([
    [{ status: 502, body: new Uint8Array() }, true],
    [{ status: 503, body: new Uint8Array() }, true],
    [{ status: 504, body: bytes("{}") }, true],
    [{ status: 504, body: bytes(JSON.stringify({ detail: "The job TOOK TOO LONG" })) }, false],
    [{ status: 524, body: new Uint8Array() }, false],
    [{ status: 500, body: new Uint8Array() }, false],
    [{ status: 429, body: new Uint8Array() }, false],
    [{ failure: new EngineError("network", "x") }, true],
    [{ failure: new EngineError("busy", "x") }, false],
  ])("%j → %s", (outcome, expected) => {
    expect(shouldRetry(outcome)).toBe(expected);
  });
});

// A scripted service: each attempt takes the next answer; "drop" fails the connection.
function scripted(answers: Array<{ status: number; body?: string; disposition?: string } | "drop" | Error>) {
  const seen: Array<{ url: string; headers: Record<string, string>; fields: Array<[string, string]>; limit?: number }> = [];
  const delays: number[] = [];
  let tokens = 0;
  const fetch: ConverterFetch = async (url, init) => {
    const form = init.body as FormData;
    seen.push({
      url,
      headers: init.headers as Record<string, string>,
      fields: [...form.entries()].map(([k, v]) => [k, typeof v === "string" ? v : `file:${(v as File).name}`]),
      limit: init.maxResponseBytes,
    });
    const answer = answers.shift();
    if (!answer || answer === "drop") throw new HostNetworkError("connection reset");
    if (answer instanceof Error) throw answer;
    const headers: Record<string, string> = {};
    if (answer.disposition) headers["Content-Disposition"] = answer.disposition;
    return new Response(answer.body ?? "", { status: answer.status, headers });
  };
  const transport: ConverterTransport = {
    fetch,
    delay: async (ms, signal) => {
      delays.push(ms);
      if (signal.aborted) throw new EngineError("cancelled", "Cancelled.");
    },
    token: async () => `tok-${++tokens}`,
    timeoutMs: 1000,
  };
  return { transport, seen, delays, tokenCount: () => tokens };
}

function runContext(files: File[], options: Record<string, unknown> = {}) {
  const progress: number[] = [];
  const stages: string[] = [];
  return {
    context: {
      files,
      options,
      quality: 1 as const,
      signal: new AbortController().signal,
      onProgress: (f: number) => progress.push(f),
      onStage: (s: "upload" | "process") => stages.push(s),
    },
    progress,
    stages,
  };
}

describe("sendToConverter and the engine", () => {
  it("retries a 503 once with the same token after the pause", async () => {
    const service = scripted([{ status: 503 }, { status: 200, body: "%PDF" }]);
    const form = new FormData();
    form.append("file", new File(["x"], "a.docx"), "a.docx");
    const answer = await sendToConverter(
      { slug: "doc-to-pdf", path: "/convert/ppt-to-pdf", form, fileName: "a.docx", signal: new AbortController().signal },
      service.transport,
    );
    expect(answer.status).toBe(200);
    expect(service.tokenCount()).toBe(1);
    expect(service.delays).toEqual([1500]);
    expect(service.seen.map((r) => r.headers["X-Vorn-Token"])).toEqual(["tok-1", "tok-1"]);
    expect(service.seen.map((r) => r.limit)).toEqual([CONVERTER_MAX_ANSWER_BYTES, CONVERTER_MAX_ANSWER_BYTES]);
  });

  it.each([
    ["a drop then 502 ends busy after two attempts", ["drop", { status: 502 }], "busy", 2],
    ["a timed-out 504 is not retried", [{ status: 504, body: '{"error":"timed out"}' }], "busy", 1],
    ["two drops end as network", ["drop", "drop"], "network", 2],
    ["200 with an empty body is a server failure", [{ status: 200 }], "server", 1],
    ["a fault that is not the connection is not called offline", [new TypeError("x is not a function")], "server", 1],
    ["an answer over the limit is the service's fault and not retried", [new AnswerTooLargeError(CONVERTER_MAX_ANSWER_BYTES, 200)], "server", 1],
    ["an answer in an encoding not asked for is the service's fault and not retried", [new UnrequestedEncodingError("gzip", 200)], "server", 1],
  ] as const)("%s", async (_, answers, code, attempts) => {
    const service = scripted([...answers]);
    const { context } = runContext([new File(["x"], "a.docx")]);
    const failure = await createServerEngine("doc-to-pdf", docToPdf, service.transport).run(context).catch((e: unknown) => e);
    expect((failure as EngineError).code).toBe(code);
    expect(service.seen).toHaveLength(attempts);
  });

  it("a file that cannot be read is named, and nothing is retried", async () => {
    const service = scripted([new FormReadError("a.docx", new Error("NotReadableError"))]);
    const { context } = runContext([new File(["x"], "a.docx")]);
    const failure = (await createServerEngine("doc-to-pdf", docToPdf, service.transport).run(context).catch((e: unknown) => e)) as EngineError;
    expect([failure.code, failure.userMessage]).toEqual(["invalid_file", `We couldn't read "a.docx". Check that it opens on your device and try again.`]);
    expect(service.seen).toHaveLength(1);
  });

  it("cancelling during the retry pause sends no second request", async () => {
    const service = scripted([{ status: 502 }, { status: 200, body: "x" }]);
    const controller = new AbortController();
    service.transport.delay = async () => {
      controller.abort();
      throw new EngineError("cancelled", "Cancelled.");
    };
    const { context } = runContext([new File(["x"], "a.docx")]);
    const failure = await createServerEngine("doc-to-pdf", docToPdf, service.transport)
      .run({ ...context, signal: controller.signal })
      .catch((e: unknown) => e);
    expect((failure as EngineError).code).toBe("cancelled");
    expect(service.seen).toHaveLength(1);
  });

  it("checks every file before anything is sent", async () => {
    const cases: Array<[File[], string]> = [
      [[new File(["x"], "a.docx"), new File([], "b.docx"), new File(["x"], "c.docx")], '"b.docx" is empty.'],
      [[new File(["x"], "a.pdf")], `"a.pdf" isn't a Word (DOC, DOCX, ODT, RTF or Pages) file.`],
      [[new File([new Uint8Array(31457281)], "big.docx")], '"big.docx" is over 30 MB, the limit for the web version. The Vorn app handles bigger files.'],
    ];
    for (const [files, message] of cases) {
      const service = scripted([]);
      const failure = await createServerEngine("doc-to-pdf", docToPdf, service.transport).run(runContext(files).context).catch((e: unknown) => e);
      expect((failure as EngineError).userMessage).toBe(message);
      expect(service.tokenCount()).toBe(0);
      expect(service.seen).toHaveLength(0);
    }
  });

  it("sends the route's fields and PDF/A only where it belongs, and names and types the results", async () => {
    const service = scripted([
      { status: 200, body: "%PDF", disposition: "attachment; filename*=UTF-8''Report%20Q1.pdf" },
      { status: 200, body: "%PDF" },
    ]);
    const run = runContext([new File(["1"], "q1.docx"), new File(["2"], "edge.31457280.docx")], { pdfa: true });
    const outputs = await createServerEngine("doc-to-pdf", docToPdf, service.transport).run(run.context);
    expect(outputs.map((o) => [o.name, o.blob.type])).toEqual([
      ["Report Q1.pdf", "application/pdf"],
      ["edge.31457280.pdf", "application/pdf"],
    ]);
    expect(service.seen[0]?.fields).toEqual([
      ["file", "file:q1.docx"],
      ["pdfa", "1"],
    ]);
    expect(run.progress).toEqual([0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1]);
    expect(run.stages).toEqual(["process", "upload", "process", "process", "upload", "process"]);

    const toDoc = scripted([{ status: 200, body: "PK" }]);
    const [doc] = await createServerEngine("pdf-to-doc", pdfToDoc, toDoc.transport).run(runContext([new File(["%"], "a.pdf")], { pdfa: true }).context);
    expect(toDoc.seen[0]?.fields).toEqual([
      ["file", "file:a.pdf"],
      ["mode", "editable"],
    ]);
    expect(doc?.blob.type).toBe("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  });

  it("accepts a file of exactly 30 MiB", async () => {
    const service = scripted([{ status: 200, body: "%PDF" }]);
    await createServerEngine("xls-to-pdf", xlsToPdf, service.transport).run(runContext([new File([new Uint8Array(31457280)], "big.xlsx")]).context);
    expect(service.seen).toHaveLength(1);
  });
});
