import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { makeSample, samplePdf } from "./sample";
import { sampleKind } from "./samples";
import { TOOLS } from "./catalogue";

const dir = mkdtempSync(path.join(os.tmpdir(), "vorn-sample-"));
const latin1 = (bytes: Uint8Array) => Buffer.from(bytes).toString("latin1");

function written(bytes: Uint8Array, name: string): string {
  const file = path.join(dir, name);
  writeFileSync(file, bytes);
  return file;
}

describe("sample PDFs", () => {
  it.each([
    [1, undefined],
    [2, "first"],
    [3, undefined],
  ])("%i page(s), label %s: qpdf finds no fault and every offset opens its object", (pages, label) => {
    const bytes = samplePdf(pages, label);
    const text = latin1(bytes);
    expect(text.startsWith("%PDF-1.4\n")).toBe(true);
    expect(text).not.toContain("\r");
    expect([...bytes].every((b) => b < 128)).toBe(true);

    const xref = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)![1]);
    expect(text.slice(xref, xref + 5)).toBe("xref\n");
    const table = text.slice(xref).split("\n");
    const count = 3 + 2 * pages;
    expect(table[1]).toBe(`0 ${count + 1}`);
    expect(table[2]).toBe("0000000000 65535 f ");
    for (let n = 1; n <= count; n++) {
      const entry = table[2 + n]!;
      expect(entry).toMatch(/^\d{10} 00000 n $/);
      expect(entry.length + 1).toBe(20);
      const offset = Number(entry.slice(0, 10));
      expect(text.slice(offset).startsWith(`${n} 0 obj\n`)).toBe(true);
    }
    expect(text).toContain(`trailer\n<< /Size ${count + 1} /Root 1 0 R >>\n`);

    const file = written(bytes, `s${pages}.pdf`);
    expect(execFileSync("qpdf", ["--check", file]).toString()).toContain("No syntax or stream encoding errors found");
    expect(execFileSync("pdfinfo", [file]).toString()).toMatch(new RegExp(`Pages:\\s+${pages}\\n[\\s\\S]*Page size:\\s+612 x 792 pts`));
  });

  it("each page carries the title, its page line when there are several, and the two lines", () => {
    const file = written(samplePdf(2, "second"), "second.pdf");
    const first = execFileSync("pdftotext", ["-f", "1", "-l", "1", "-layout", file, "-"]).toString();
    expect(first).toContain("Vorn sample document, second file");
    expect(first).toContain("Page 1 of 2");
    expect(first).toContain("This is a sample file made in your browser to show how the tool works.");
    expect(first).toContain("Use your own file to convert something real.");
    const single = written(samplePdf(1), "single.pdf");
    const text = execFileSync("pdftotext", [single, "-"]).toString();
    expect(text).toContain("Vorn sample document");
    expect(text).not.toContain("Page 1");
  });

  it("escapes backslashes and parentheses in the title", () => {
    const text = latin1(samplePdf(1, "a (b) \\ c"));
    expect(text).toContain("(Vorn sample document, a \\(b\\) \\\\ c file) Tj ET");
    const file = written(samplePdf(1, "a (b) \\ c"), "escaped.pdf");
    expect(execFileSync("qpdf", ["--check", file]).toString()).toContain("No syntax or stream encoding errors found");
  });
});

describe("sample files by tool", () => {
  it("the tools with a sample are the local tools that take only PDFs", () => {
    const slugs = TOOLS.filter((tool) => sampleKind(tool) === "pdf").map((tool) => tool.slug).sort();
    expect(slugs).toEqual(
      ["merge-pdf", "pdf-reader", "pdf-to-jpg", "pdf-to-png", "print-pdf", "remove-pdf-pages", "sign-pdf", "split-pdf"].sort(),
    );
  });

  it.each([
    ["merge-pdf", ["vorn-sample-1.pdf", "vorn-sample-2.pdf"], 2],
    ["split-pdf", ["vorn-sample.pdf"], 3],
    ["remove-pdf-pages", ["vorn-sample.pdf"], 3],
    ["sign-pdf", ["vorn-sample.pdf"], 1],
    ["pdf-to-jpg", ["vorn-sample.pdf"], 1],
  ])("%s gets %j of %i page(s) each", async (slug, names, pages) => {
    const files = makeSample("pdf", { slug });
    expect(files.map((f) => [f.name, f.type])).toEqual(names.map((n) => [n, "application/pdf"]));
    for (const file of files) {
      const text = latin1(new Uint8Array(await file.arrayBuffer()));
      expect(text).toContain(`/Count ${pages} >>`);
    }
  });

  it("labels the two merge files first and second", async () => {
    const [one, two] = makeSample("pdf", { slug: "merge-pdf" });
    expect(latin1(new Uint8Array(await one!.arrayBuffer()))).toContain("(Vorn sample document, first file)");
    expect(latin1(new Uint8Array(await two!.arrayBuffer()))).toContain("(Vorn sample document, second file)");
  });
});
