// Small PDFs for the PDF tools' tests, made with the web build's pdf-lib, and a reader of what
// a written PDF holds (pages, link targets, form fields) for the checks.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web");
const lib = createRequire(path.join(webDir, "package.json"))("@cantoo/pdf-lib");
const { PDFDocument, PDFName, PDFArray, PDFDict, PDFRef, StandardFonts } = lib;

/**
 * A PDF of `pages` pages, each saying "<label> page <n>". `links`: [from, to] pairs of 1-based
 * pages (a link on `from` to `to`); `notes`: [on, to] pairs (a text note carrying a destination);
 * `fields`: text fields { name, pages } with one widget on each listed page.
 */
export async function makePdf({ pages = 1, label = "Doc", links = [], notes = [], fields = [], size = [300, 400] } = {}) {
  const doc = await PDFDocument.create({ updateMetadata: false });
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) {
    const page = doc.addPage(size);
    page.drawText(`${label} page ${i}`, { x: 20, y: size[1] - 40, size: 18, font });
  }
  const refs = doc.getPages().map((p) => p.ref);
  const annotate = (on, dict) => {
    const page = doc.getPage(on - 1);
    const ref = doc.context.register(doc.context.obj(dict));
    let annots = page.node.lookupMaybe(PDFName.of("Annots"), PDFArray);
    if (!annots) {
      annots = doc.context.obj([]);
      page.node.set(PDFName.of("Annots"), annots);
    }
    annots.push(ref);
  };
  links.forEach(([from, to], i) => annotate(from, {
    Type: "Annot", Subtype: "Link", Rect: [20, 20 + i * 30, 200, 40 + i * 30], Border: [0, 0, 0],
    Dest: [refs[to - 1], "XYZ", null, null, null],
  }));
  notes.forEach(([on, to]) => annotate(on, {
    Type: "Annot", Subtype: "Text", Rect: [250, 300, 270, 320], Contents: lib.PDFHexString.fromText("note"),
    Dest: [refs[to - 1], "Fit"],
  }));
  if (fields.length > 0) {
    const form = doc.getForm();
    for (const { name, pages: on, value } of fields) {
      const field = form.createTextField(name);
      if (value) field.setText(value);
      on.forEach((p, i) => field.addToPage(doc.getPage(p - 1), { x: 20, y: 100 + i * 40, width: 200, height: 24, font }));
    }
  }
  return Buffer.from(await doc.save());
}

/**
 * What a PDF holds: its page count, per page the 1-based targets of its links, its fields, and
 * whether its catalog still has named destinations.
 */
export async function inspectPdf(bytes, password) {
  const doc = await PDFDocument.load(bytes, { updateMetadata: false, ...(password !== undefined ? { password } : {}) });
  const ctx = doc.context;
  const index = new Map(doc.getPages().map((p, i) => [p.ref, i + 1]));
  const N = (n) => PDFName.of(n);
  const targetOf = (value) => {
    const dest = value instanceof PDFRef ? ctx.lookup(value) : value;
    // A named destination is reported as "name:<name>".
    if (dest instanceof PDFName || dest instanceof lib.PDFString || dest instanceof lib.PDFHexString) {
      return `name:${dest.decodeText()}`;
    }
    if (!(dest instanceof PDFArray) || dest.size() === 0) return undefined;
    const first = dest.get(0);
    return first instanceof PDFRef ? (index.get(first) ?? "orphan") : String(first);
  };
  const pages = doc.getPages().map((page) => {
    const annots = page.node.lookupMaybe(N("Annots"), PDFArray)?.asArray() ?? [];
    const out = { links: [], notes: [], widgets: 0 };
    for (const entry of annots) {
      const a = ctx.lookup(entry);
      if (!(a instanceof PDFDict)) continue;
      const subtype = a.get(N("Subtype"))?.decodeText();
      const action = a.lookup(N("A"));
      const target = targetOf(a.get(N("Dest"))) ?? (action instanceof PDFDict ? targetOf(action.get(N("D"))) : undefined);
      if (subtype === "Link") out.links.push(target ?? null);
      else if (subtype === "Widget") out.widgets++;
      else out.notes.push(target ?? null);
      if (a.get(N("P")) !== page.ref) out.wrongParent = true;
    }
    return out;
  });
  const acro = doc.catalog.lookupMaybe(N("AcroForm"), PDFDict);
  const fields = acro
    ? doc.getForm().getFields().map((f) => ({ name: f.getName(), widgets: f.acroField.getWidgets().length,
        value: f.constructor.name === "PDFTextField" ? f.getText() ?? "" : undefined }))
    : null;
  const orphanPages = [...ctx.enumerateIndirectObjects()].filter(([ref, obj]) =>
    obj instanceof PDFDict && obj.get(N("Type"))?.decodeText?.() === "Page" && !index.has(ref)).length;
  const names = doc.catalog.has(N("Names")) || doc.catalog.has(N("Dests"));
  return { count: doc.getPageCount(), pages, fields, orphanPages, names };
}

/** The same PDF encrypted with AES-256 (userPassword may be empty for an owner-only file). */
export async function encryptPdf(bytes, { userPassword = "", ownerPassword = "owner-secret" } = {}) {
  const doc = await PDFDocument.load(bytes, { updateMetadata: false });
  doc.encrypt({ userPassword, ownerPassword, permissions: { printing: "highResolution", modifying: false, copying: false } });
  return Buffer.from(await doc.save());
}

/** The same PDF made about `bytes` larger by a stream of random bytes that its catalog names. */
export async function paddedPdf(pdf, bytes) {
  const doc = await PDFDocument.load(pdf, { updateMetadata: false });
  const filler = doc.context.register(doc.context.stream(randomBytes(bytes)));
  doc.catalog.set(PDFName.of("VornFiller"), filler);
  return Buffer.from(await doc.save());
}

/** A PDF written object by object: `objects` maps object numbers to their text (1 is the catalog). */
function rawPdf(objects) {
  const size = Math.max(...Object.keys(objects).map(Number)) + 1;
  const parts = ["%PDF-1.7\n%\u00e2\u00e3\u00cf\u00d3\n"];
  const offsets = new Map();
  let length = Buffer.byteLength(parts[0], "latin1");
  for (let n = 1; n < size; n++) {
    if (objects[n] === undefined) continue;
    offsets.set(n, length);
    const text = `${n} 0 obj\n${objects[n]}\nendobj\n`;
    parts.push(text);
    length += Buffer.byteLength(text, "latin1");
  }
  const rows = ["0000000000 65535 f "];
  for (let n = 1; n < size; n++) rows.push(offsets.has(n) ? `${String(offsets.get(n)).padStart(10, "0")} 00000 n ` : "0000000000 00000 f ");
  parts.push(`xref\n0 ${size}\n${rows.join("\n")}\ntrailer\n<< /Size ${size} /Root 1 0 R >>\nstartxref\n${length}\n%%EOF\n`);
  return Buffer.from(parts.join(""), "latin1");
}

const pageObject = (parent, contents) =>
  `<< /Type /Page /Parent ${parent} 0 R /MediaBox [0 0 300 400] /Resources << /Font << /F1 3 0 R >> >> /Contents ${contents} 0 R >>`;
const pageText = (text) => {
  const content = `BT /F1 28 Tf 30 300 Td (${text}) Tj ET`;
  return `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;
};

/**
 * `pages` pages saying "Page <n>", whose page tree lists page `missing` by a reference to an
 * object the file does not have. Readers disagree on what such a file holds: pdf.js stops at
 * the hole, pdf-lib skips it, poppler counts /Count.
 */
export function missingPagePdf({ pages = 12, missing = 5 } = {}) {
  const objects = { 1: "<< /Type /Catalog /Pages 2 0 R >>", 3: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" };
  const kids = [];
  for (let n = 1; n <= pages; n++) {
    const page = 2 + 2 * n;
    kids.push(`${page} 0 R`);
    if (n === missing) continue;
    objects[page] = pageObject(2, page + 1);
    objects[page + 1] = pageText(`Page ${n}`);
  }
  objects[2] = `<< /Type /Pages /Count ${pages} /Kids [${kids.join(" ")}] >>`;
  return rawPdf(objects);
}

/**
 * A page tree whose second kid is a node that lists the root again. With `count` 1 the root
 * counts only the first page, so pdf.js, which walks no further than /Count, never meets the
 * loop; pdf-lib walks every kid.
 */
export function loopedPagesPdf({ count = 2 } = {}) {
  return rawPdf({
    1: "<< /Type /Catalog /Pages 2 0 R >>",
    2: `<< /Type /Pages /Count ${count} /Kids [4 0 R 6 0 R] >>`,
    3: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    4: pageObject(2, 5),
    5: pageText("Page 1"),
    6: "<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [2 0 R] >>",
  });
}

/** One page under `depth` nested page-tree nodes. */
export function deepPagesPdf(depth = 20000) {
  const objects = { 1: "<< /Type /Catalog /Pages 4 0 R >>", 2: pageText("Deep page"), 3: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" };
  for (let i = 0; i < depth; i++) {
    const node = 4 + i;
    objects[node] = `<< /Type /Pages /Count 1 /Kids [${node + 1} 0 R]${i > 0 ? ` /Parent ${node - 1} 0 R` : ""} >>`;
  }
  objects[4 + depth] = pageObject(3 + depth, 2);
  return rawPdf(objects);
}

/**
 * 12 pages saying "Page <n>" under two page-tree nodes of 6 kids each, whose /Count say 7 and 5
 * (the root's 12 is right). pdf.js trusts the nodes' counts and shows pages 1-7, 7, 8-11; pdf-lib
 * walks the kids and writes 1-12. The page counts agree.
 */
export function miscountedPagesPdf() {
  const objects = { 1: "<< /Type /Catalog /Pages 2 0 R >>", 3: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" };
  const nodes = [[4, 7], [5, 5]];
  const kids = [[], []];
  for (let n = 1; n <= 12; n++) {
    const half = n <= 6 ? 0 : 1;
    const page = 4 + 2 * n;
    kids[half].push(`${page} 0 R`);
    objects[page] = pageObject(nodes[half][0], page + 1);
    objects[page + 1] = pageText(`Page ${n}`);
  }
  nodes.forEach(([node, count], i) => {
    objects[node] = `<< /Type /Pages /Parent 2 0 R /Count ${count} /Kids [${kids[i].join(" ")}] >>`;
  });
  objects[2] = "<< /Type /Pages /Count 12 /Kids [4 0 R 5 0 R] >>";
  return rawPdf(objects);
}

/**
 * `bytes` encrypted with RC4 128 (R 3) and an empty user password, with the encryption
 * dictionary's /Length then changed to 256, which qpdf reads as 128 and opens without a password.
 */
export function badLengthRc4Pdf(bytes, dir) {
  const plain = path.join(dir, "rc4-plain.pdf");
  const locked = path.join(dir, "rc4-locked.pdf");
  writeFileSync(plain, bytes);
  execFileSync("qpdf", ["--allow-weak-crypto", "--object-streams=disable", "--encrypt", "", "owner", "128", "--use-aes=n", "--", plain, locked]);
  const text = readFileSync(locked).toString("latin1");
  if (!text.includes("/Length 128 /O")) throw new Error("the encryption dictionary was not where it was expected");
  return Buffer.from(text.replace("/Length 128 /O", "/Length 256 /O"), "latin1");
}

/**
 * `bytes` encrypted with RC4 128 (R 3) and the user password `userPassword`, the encryption
 * dictionary's key length written as a reference to object 92 that holds 128. A valid file:
 * qpdf, poppler and pdf.js open it with its password.
 */
export function indirectLengthRc4Pdf(bytes, dir, userPassword = "upw") {
  const plain = path.join(dir, "rc4-plain.pdf");
  const locked = path.join(dir, "rc4-locked.pdf");
  writeFileSync(plain, bytes);
  execFileSync("qpdf", ["--allow-weak-crypto", "--object-streams=disable", "--encrypt", userPassword, "opw", "128", "--use-aes=n", "--", plain, locked]);
  const text = readFileSync(locked).toString("latin1");
  const at = text.indexOf("/Length 128 /O");
  const xref = text.lastIndexOf("\nxref\n") + 1;
  if (at < 0 || xref === 0 || at > xref) throw new Error("the encryption dictionary was not where it was expected");
  const table = /^xref\n0 (\d+)\n([\s\S]*?)trailer/.exec(text.slice(xref));
  if (!table) throw new Error("qpdf wrote no plain cross-reference table");
  // Every object after the changed entry moves by what the entry grew; object 92 goes last.
  const grown = "/Length 92 0 R /O".length - "/Length 128 /O".length;
  const rows = table[2].trim().split("\n").map((row) => {
    const offset = Number(row.slice(0, 10));
    return row.endsWith("n ") && offset > at ? `${String(offset + grown).padStart(10, "0")}${row.slice(10)}` : row;
  });
  const body = text.slice(0, at) + "/Length 92 0 R /O" + text.slice(at + "/Length 128 /O".length, xref);
  while (rows.length < 92) rows.push("0000000000 00000 f ");
  rows.push(`${String(body.length).padStart(10, "0")} 00000 n `);
  const withLength = `${body}92 0 obj\n128\nendobj\n`;
  const trailer = text.slice(text.indexOf("trailer", xref), text.indexOf("startxref", xref)).replace(/\/Size \d+/, "/Size 93");
  return Buffer.from(`${withLength}xref\n0 93\n${rows.join("\n")}\n${trailer}startxref\n${withLength.length}\n%%EOF\n`, "latin1");
}

/** Files whose page tree the two PDF libraries read differently, or whose key cannot be: [name, bytes]. */
export async function misreadPdfs(dir) {
  return [
    ["missing.pdf", missingPagePdf({ pages: 12, missing: 5 })],
    ["looped.pdf", loopedPagesPdf()],
    ["rc4-length.pdf", badLengthRc4Pdf(await makePdf({ pages: 2, label: "Rc4" }), dir)],
  ];
}
