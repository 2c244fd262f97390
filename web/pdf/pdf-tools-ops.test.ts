import { mkdtempSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, expect, test } from "vitest";
// @ts-expect-error: a plain script shared with the end-to-end tests
import { badLengthRc4Pdf, deepPagesPdf, encryptPdf, indirectLengthRc4Pdf, inspectPdf, loopedPagesPdf, makePdf, miscountedPagesPdf, missingPagePdf } from "../../tests/e2e/pdf-fixtures.mjs";
// @ts-expect-error: a plain script shared with the end-to-end tests
import { smallHyperref } from "../../tests/e2e/hyperref-pdf.mjs";
import * as pdfLib from "@cantoo/pdf-lib";
import { extractPages } from "./extract-pages";
import type { PdfOutput, PdfToolsRequest } from "./pdf-tools-common";
import { runPdfTools, toOutput, warmUp } from "./pdf-tools-ops";
import { shownPageList } from "../documents/page-list";
import type { PdfDocument } from "../documents/pdfjs";

type Inspected = {
  count: number;
  pages: { links: (number | string | null)[]; notes: (number | string | null)[]; widgets: number; wrongParent?: boolean }[];
  fields: { name: string; widgets: number; value?: string }[] | null;
  orphanPages: number;
  names: boolean;
};
const inspect = async (output: PdfOutput, password?: string): Promise<Inspected> =>
  inspectPdf(new Uint8Array(output instanceof Blob ? await output.arrayBuffer() : output), password);
const bytesOf = (b: Buffer): ArrayBuffer => b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength) as ArrayBuffer;

async function run(request: PdfToolsRequest) {
  const progress: number[] = [];
  const { result, transfer } = await runPdfTools(request, (p) => progress.push(p));
  expect(transfer).toEqual(result.outputs);
  return { ...result, progress };
}

async function failure(request: PdfToolsRequest) {
  return runPdfTools(request, () => {}).then(
    () => "succeeded",
    (e: { code: string; userMessage: string }) => `${e.code}: ${e.userMessage}`,
  );
}

// Six pages: links 1→3 and 2→5, a note on 2 aiming at 3, a field with widgets on 1 and 3, another on 4.
const linked = () =>
  makePdf({
    pages: 6,
    label: "Linked",
    links: [[1, 3], [2, 5]],
    notes: [[2, 3]],
    fields: [{ name: "name", pages: [1, 3], value: "Ada" }, { name: "city", pages: [4] }],
  });

describe("split", () => {
  test("every page becomes its own file, with the groups for the names", async () => {
    const out = await run({ op: "split", name: "a.pdf", bytes: bytesOf(await makePdf({ pages: 3 })), split: { mode: "every" } });
    expect(out.groups).toEqual([[1], [2], [3]]);
    expect(await Promise.all(out.outputs.map(async (b) => (await inspect(b)).count))).toEqual([1, 1, 1]);
    expect(out.progress.map((p) => Math.round(p * 100))).toEqual([33, 67, 100]);
  });

  test("ranges keep the links between kept pages and drop those to other pages", async () => {
    const out = await run({ op: "split", name: "a.pdf", bytes: bytesOf(await linked()), split: { mode: "ranges", ranges: "1-3, 2-5" } });
    expect(out.groups).toEqual([[1, 2, 3], [2, 3, 4, 5]]);
    const [first, second] = await Promise.all(out.outputs.map((b) => inspect(b)));
    // First file: 1→3 kept, 2→5 gone; the note keeps its place without a target when 3 is gone.
    expect(first!.pages.map((p) => p.links)).toEqual([[3], [], []]);
    expect(first!.pages[1]!.notes).toEqual([3]);
    expect(second!.pages.map((p) => p.links)).toEqual([[4], [], [], []]);
    expect(second!.pages[0]!.notes).toEqual([2]);
    for (const file of [first!, second!]) {
      expect(file.orphanPages).toBe(0);
      expect(file.pages.some((p) => p.wrongParent)).toBe(false);
    }
    // The field with widgets on pages 1 and 3 keeps only the kept ones.
    expect(first!.fields).toEqual([{ name: "name", widgets: 2, value: "Ada" }]);
    expect(second!.fields).toEqual([{ name: "name", widgets: 1, value: "Ada" }, { name: "city", widgets: 1, value: "" }]);
  });

  test("picked pages make one file; the source is the same for every group", async () => {
    const out = await run({ op: "split", name: "a.pdf", bytes: bytesOf(await linked()), split: { mode: "pick", pages: [5, 2, 2] } });
    expect(out.groups).toEqual([[2, 5]]);
    expect((await inspect(out.outputs[0]!)).pages.map((p) => p.links)).toEqual([[2], []]);
    const again = await run({ op: "split", name: "a.pdf", bytes: bytesOf(await linked()), split: { mode: "ranges", ranges: "2-5, 2-5" } });
    const [a, b] = await Promise.all(again.outputs.map((x) => inspect(x)));
    expect(a).toEqual(b);
  });

  test("a file without a form gets none", async () => {
    const out = await run({ op: "split", name: "a.pdf", bytes: bytesOf(await makePdf({ pages: 2, links: [[1, 2]] })), split: { mode: "every" } });
    expect((await inspect(out.outputs[0]!)).fields).toBeNull();
  });
});

describe("remove", () => {
  test("the kept pages stay in order, with links and fields renumbered", async () => {
    const out = await run({ op: "remove", name: "a.pdf", bytes: bytesOf(await linked()), remove: [3, 3, 9] });
    expect(out.groups).toEqual([[1, 2, 4, 5, 6]]);
    expect(out.progress).toEqual([0.2, 0.6, 1]);
    const file = await inspect(out.outputs[0]!);
    expect(file.count).toBe(5);
    expect(file.pages.map((p) => p.links)).toEqual([[], [4], [], [], []]);
    expect(file.pages[1]!.notes).toEqual([null]);
    expect(file.fields).toEqual([{ name: "name", widgets: 1, value: "Ada" }, { name: "city", widgets: 1, value: "" }]);
    expect(file.orphanPages).toBe(0);
  });

  test.each([
    [[], "invalid_file: Pick at least one page to remove."],
    [[1, 2, 3, 4, 5, 6], "invalid_file: A PDF needs at least one page. Leave at least one page in."],
  ])("removing %o fails", async (remove, message) => {
    expect(await failure({ op: "remove", name: "a.pdf", bytes: bytesOf(await linked()), remove })).toBe(message);
  });
});

describe("merge", () => {
  test("pages add up; links keep pointing at their pages; same-named fields stay apart", async () => {
    const one = await linked();
    const two = await makePdf({ pages: 2, label: "Two", links: [[2, 1]], fields: [{ name: "name", pages: [1], value: "Bob" }] });
    const files = [
      { name: "one.pdf", bytes: bytesOf(one) },
      { name: "two.pdf", bytes: bytesOf(two) },
      { name: "one-again.pdf", bytes: bytesOf(one) },
    ];
    const out = await run({ op: "merge", files });
    expect(files.every((f) => f.bytes.byteLength === 0)).toBe(true);
    expect(out.progress.map((p) => Math.round(p * 100))).toEqual([28, 57, 85, 100]);
    const file = await inspect(out.outputs[0]!);
    expect(file.count).toBe(14);
    expect(file.pages.map((p) => p.links)).toEqual([[3], [5], [], [], [], [], [], [7], [11], [13], [], [], [], []]);
    expect(file.pages[9]!.notes).toEqual([11]);
    expect(file.fields).toEqual([
      { name: "name", widgets: 2, value: "Ada" },
      { name: "city", widgets: 1, value: "" },
      { name: "name_2", widgets: 1, value: "Bob" },
      { name: "name_3", widgets: 2, value: "Ada" },
      { name: "city_2", widgets: 1, value: "" },
    ]);
    expect(file.orphanPages).toBe(0);
  });

  test("locked files open with their password, owner-only files without one; outputs need none", async () => {
    const plain = await makePdf({ pages: 2, links: [[1, 2]] });
    const locked = await encryptPdf(plain, { userPassword: "open-sesame" });
    const ownerOnly = await encryptPdf(plain, { userPassword: "" });
    const out = await run({
      op: "merge",
      files: [
        { name: "locked.pdf", bytes: bytesOf(locked), password: "open-sesame" },
        { name: "owner.pdf", bytes: bytesOf(ownerOnly) },
      ],
    });
    const file = await inspect(out.outputs[0]!);
    expect(file.count).toBe(4);
    expect(file.pages.map((p) => p.links)).toEqual([[2], [], [4], []]);
    expect(await failure({ op: "merge", files: [{ name: "locked.pdf", bytes: bytesOf(locked) }, { name: "b.pdf", bytes: bytesOf(plain) }] }))
      .toBe("password: locked.pdf is password protected. Enter its password, then try again.");
    expect(await failure({ op: "split", name: "locked.pdf", bytes: bytesOf(locked), password: "nope", split: { mode: "every" } }))
      .toBe("password: That password didn't open locked.pdf. Check it and try again.");
  });

  test("a damaged file fails the whole merge with the invalid-file sentence", async () => {
    const plain = await makePdf({ pages: 2 });
    const damaged = Buffer.from("%PDF-1.7\n1 0 obj\n<< /Type /Catalog");
    expect(await failure({ op: "merge", files: [{ name: "a.pdf", bytes: bytesOf(plain) }, { name: "broken.pdf", bytes: bytesOf(damaged) }] }))
      .toBe("invalid_file: We couldn't read broken.pdf. Check that it is a PDF that opens on your device, then try again.");
  });
});

// The hyperref-style file's links by page: 1 → [3, 5, 4, (nowhere), 6], 2 → [1], 4 → [2], 6 → [3].
describe("named destinations", () => {
  const nowhere = "name:nowhere";
  const hyper = () => bytesOf(smallHyperref());
  test.each([
    {
      name: "remove: names to kept pages lead to their new pages, those to removed pages go",
      request: () => ({ op: "remove", name: "h.pdf", bytes: hyper(), remove: [3, 6] }) as PdfToolsRequest,
      links: [[[4, 3, nowhere], [1], [2], []]],
    },
    {
      name: "split: every group resolves the names on its own, the last one as the first",
      request: () => ({ op: "split", name: "h.pdf", bytes: hyper(), split: { mode: "ranges", ranges: "1-4, 2-6, 1-4" } }) as PdfToolsRequest,
      links: [
        [[3, 4, nowhere], [1], [], [2]],
        [[], [], [1], [], [2]],
        [[3, 4, nowhere], [1], [], [2]],
      ],
    },
    {
      name: "merge: each file's names lead to its own pages",
      request: () => ({ op: "merge", files: [{ name: "a.pdf", bytes: hyper() }, { name: "b.pdf", bytes: hyper() }] }) as PdfToolsRequest,
      links: [[[3, 5, 4, nowhere, 6], [1], [], [2], [], [3], [9, 11, 10, nowhere, 12], [7], [], [8], [], [9]]],
    },
  ])("$name", async ({ request, links }) => {
    const out = await run(request());
    const files = await Promise.all(out.outputs.map((b) => inspect(b)));
    expect(files.map((f) => f.pages.map((p) => p.links))).toEqual(links);
    for (const file of files) {
      expect(file.orphanPages).toBe(0);
      expect(file.names).toBe(false);
    }
  });

  test("a print subset resolves them the same way", async () => {
    const source = await pdfLib.PDFDocument.load(smallHyperref(), { updateMetadata: false });
    const subset = await extractPages(pdfLib, source, [5, 1]);
    const file = await inspect((await subset.save()).buffer as ArrayBuffer);
    expect(file.pages.map((p) => p.links)).toEqual([[], [1, nowhere]]);
  });
});

describe("the worker's warm-up", () => {
  // The worker swallows its failure (the run reports its own), so only this would show it broken.
  test("merges its made-up files without failing", async () => {
    await expect(warmUp()).resolves.toBeUndefined();
  });
});

describe("outputs", () => {
  test("small ones travel as their own bytes; large ones as one PDF Blob of the same bytes", async () => {
    const small = new Uint8Array([1, 2, 3]);
    expect(toOutput(small)).toBe(small.buffer);
    const large = new Uint8Array(20 * 1024 * 1024 + 5).map((_, i) => (i * 7) % 251);
    const blob = toOutput(large) as Blob;
    expect(blob).toBeInstanceOf(Blob);
    expect(blob.type).toBe("application/pdf");
    expect(Buffer.from(await blob.arrayBuffer()).equals(large)).toBe(true);
  });
});

describe("files the readers see otherwise", () => {
  const unreadable = (name: string) => `invalid_file: We couldn't read ${name}. Check that it is a PDF that opens on your device, then try again.`;

  // What pdf.js shows of a file, page object by page object.
  const shownBy = async (bytes: Buffer) => {
    const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
    const doc = await pdfjs.getDocument({ data: new Uint8Array(bytes), verbosity: 0 }).promise;
    return shownPageList(doc as unknown as PdfDocument);
  };
  const fileOf = async (name: string, bytes: Buffer, shown?: string[]) => ({ name, bytes: bytesOf(bytes), shown: shown ?? (await shownBy(bytes)) });

  test.each([
    // pdf.js counted 5 pages of the 12-page tree with a hole, the fifth being the missing object;
    // pdf-lib reads 11.
    ["a hole in the tree", () => missingPagePdf({ pages: 12, missing: 5 }), ["4 0", "6 0", "8 0", "10 0", "12 0"]],
    // The counts agree (12), the pages do not: pdf.js showed 1-7, 7, 8-11, pdf-lib holds 1-12.
    ["wrong node counts", () => miscountedPagesPdf(), undefined],
  ])("%s: split, remove and merge refuse pages the editor did not show", async (_, damaged, shown) => {
    const sound = await fileOf("a.pdf", await makePdf({ pages: 2 }));
    const requests = [
      { op: "split", ...(await fileOf("m.pdf", damaged(), shown)), split: { mode: "every" } },
      { op: "remove", ...(await fileOf("m.pdf", damaged(), shown)), remove: [8] },
      { op: "merge", files: [sound, await fileOf("m.pdf", damaged(), shown)] },
    ];
    const outcomes = [];
    for (const request of requests) outcomes.push(await failure(request as PdfToolsRequest));
    expect(outcomes).toEqual([unreadable("m.pdf"), unreadable("m.pdf"), unreadable("m.pdf")]);
  });

  test("the pages the editor showed let the run go on", async () => {
    const out = await run({ op: "remove", ...(await fileOf("a.pdf", await makePdf({ pages: 3 }))), remove: [2] } as PdfToolsRequest);
    expect(out.groups).toEqual([[1, 3]]);
  });

  test.each([
    ["a looping page tree", () => loopedPagesPdf()],
    ["a page tree nested 20,000 deep", () => deepPagesPdf(20000)],
  ])("%s is damaged, not too large", async (_, bytes) => {
    expect(await failure({ op: "split", name: "t.pdf", bytes: bytesOf(bytes()), split: { mode: "every" } })).toBe(unreadable("t.pdf"));
  });

  test("an RC4 key of an impossible length is damaged, not locked", async () => {
    const plain = bytesOf(await makePdf({ pages: 2 }));
    const bad = badLengthRc4Pdf(Buffer.from(plain), mkdtempSync(path.join(os.tmpdir(), "vorn-rc4-")));
    expect(await failure({ op: "split", name: "r.pdf", bytes: bytesOf(bad), split: { mode: "every" } })).toBe(unreadable("r.pdf"));
  });

  test("an RC4 key length written as a reference opens with its password and only with it", async () => {
    const plain = Buffer.from(bytesOf(await makePdf({ pages: 3, links: [[1, 3]] })));
    const locked = () => bytesOf(indirectLengthRc4Pdf(plain, mkdtempSync(path.join(os.tmpdir(), "vorn-rc4-")), "upw"));
    const out = await run({ op: "remove", name: "r.pdf", bytes: locked(), remove: [2], password: "upw" });
    expect(out.groups).toEqual([[1, 3]]);
    expect((await inspect(out.outputs[0]!)).pages.map((p) => p.links)).toEqual([[2], []]);
    expect(await failure({ op: "remove", name: "r.pdf", bytes: locked(), remove: [2], password: "nope" }))
      .toBe("password: That password didn't open r.pdf. Check it and try again.");
    expect(await failure({ op: "remove", name: "r.pdf", bytes: locked(), remove: [2] }))
      .toBe("password: r.pdf is password protected. Enter its password, then try again.");
  });
});
