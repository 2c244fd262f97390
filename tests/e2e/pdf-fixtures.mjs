// Small PDFs for the PDF tools' tests, made with the web build's pdf-lib, and a reader of what
// a written PDF holds (pages, link targets, form fields) for the checks.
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
