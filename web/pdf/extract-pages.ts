// Copying chosen pages of a source into a document while keeping the links between kept pages,
// the annotations' page references and the form fields of kept pages, and without dragging in
// anything of the dropped pages. The source is edited only for the time of the copy.
// DOM-free: the PDF worker uses it, and Print PDF on the page.

import type { PDFArray, PDFDict, PDFDocument, PDFObject, PDFPage, PDFRawStream, PDFRef } from "@cantoo/pdf-lib";
import { namedDestinations, type NamedDestinations } from "./named-destinations";
import type { PdfLib } from "../documents/pdflib";

const PLACEHOLDER = "VornKeptPage.";
const MAX_FIELD_DEPTH = 32;

/** A root form field as the target holds it, and the entry that leads to it. */
export interface RootField {
  entry: PDFObject;
  dict: PDFDict;
}

export interface AppendResult {
  roots: RootField[];
  /** The source's /AcroForm dictionary, when it has one. */
  form: PDFDict | undefined;
}

type Undo = () => void;

/** Edits made to the source for the time of the copy, each undone in reverse order after it. */
interface SourceEdits {
  /** Sets `key` of `dict` to `value`, or deletes it for undefined. */
  setKey(dict: PDFDict, key: string, value: PDFObject | undefined): void;
  onUndo(step: Undo): void;
  undoAll(): void;
}

function sourceEdits(lib: PdfLib): SourceEdits {
  const undo: Undo[] = [];
  return {
    setKey(dict, key, value) {
      const name = lib.PDFName.of(key);
      const old = dict.get(name);
      undo.push(() => (old === undefined ? dict.delete(name) : dict.set(name, old)));
      if (value === undefined) dict.delete(name);
      else dict.set(name, value);
    },
    onUndo: (step) => undo.push(step),
    undoAll() {
      for (let i = undo.length - 1; i >= 0; i--) undo[i]!();
    },
  };
}

/** What the checks of one copy know of the source and where its kept pages land. */
interface CopyPlan {
  lib: PdfLib;
  source: PDFDocument;
  sourcePages: PDFPage[];
  /** The source's pages by reference, with their 0-based index. */
  sourceIndex: Map<PDFRef, number>;
  /** The 0-based index in the target of each kept 0-based source page (its first copy). */
  outputIndex: Map<number, number>;
  named: NamedDestinations;
  edits: SourceEdits;
}

/**
 * Appends the 1-based `pages` of `source` to `target` (placeholders and page references are
 * resolved against the target's own pages, so several sources can be appended in turn).
 */
export async function appendPages(
  lib: PdfLib,
  target: PDFDocument,
  source: PDFDocument,
  pages: readonly number[],
): Promise<AppendResult> {
  const offset = target.getPageCount();
  const plan = planCopy(lib, source, pages, offset);
  stripDroppedPageLinks(plan, pages, chosenAnnotationEntries(plan, pages));
  await copyIntoTarget(plan, target, pages);
  const widgets = relinkCopiedAnnotations(lib, target, offset);
  return { roots: rootFieldsOf(lib, target, widgets), form: source.catalog.lookupMaybe(lib.PDFName.of("AcroForm"), lib.PDFDict) };
}

function planCopy(lib: PdfLib, source: PDFDocument, pages: readonly number[], offset: number): CopyPlan {
  const sourcePages = source.getPages();
  const sourceIndex = new Map<PDFRef, number>();
  sourcePages.forEach((page, i) => sourceIndex.set(page.ref, i));
  const outputIndex = new Map<number, number>();
  pages.forEach((page, i) => {
    if (!outputIndex.has(page - 1)) outputIndex.set(page - 1, offset + i);
  });
  // Read while the source is as it was loaded: the checks below edit destination arrays in place.
  const named = namedDestinations(lib, source);
  return { lib, source, sourcePages, sourceIndex, outputIndex, named, edits: sourceEdits(lib) };
}

/** The annotation entries of all chosen pages. */
function chosenAnnotationEntries({ lib, sourcePages }: CopyPlan, pages: readonly number[]): Set<PDFObject> {
  const chosenEntries = new Set<PDFObject>();
  for (const page of pages) {
    const annots = sourcePages[page - 1]!.node.lookupMaybe(lib.PDFName.of("Annots"), lib.PDFArray);
    annots?.asArray().forEach((entry) => chosenEntries.add(entry));
  }
  return chosenEntries;
}

/**
 * Whether the destination under `key` of `holder` is alive (kept, or not a page target) or dead
 * (points at a dropped page). A kept one is marked with its page's placeholder; a name that leads
 * to a kept page becomes an explicit destination there, as the copy carries no names.
 */
function destinationAlive(plan: CopyPlan, holder: PDFDict, key: string): boolean {
  const { PDFName, PDFArray, PDFRef } = plan.lib;
  const ctx = plan.source.context;
  const value = holder.get(PDFName.of(key));
  const target = plan.named(value);
  if (target) {
    const index = plan.outputIndex.get(target.page);
    if (index === undefined) return false;
    plan.edits.setKey(holder, key, ctx.obj([PDFName.of(PLACEHOLDER + index), ...target.view]));
    return true;
  }
  const dest = value instanceof PDFRef ? ctx.lookup(value) : value;
  if (!(dest instanceof PDFArray) || dest.size() === 0) return true;
  const first = dest.get(0);
  if (!(first instanceof PDFRef) || !plan.sourceIndex.has(first)) return true;
  const index = plan.outputIndex.get(plan.sourceIndex.get(first)!);
  if (index === undefined) return false;
  plan.edits.onUndo(() => dest.set(0, first));
  dest.set(0, PDFName.of(PLACEHOLDER + index));
  return true;
}

/** Strips from the chosen pages what would pull dropped pages in. */
function stripDroppedPageLinks(plan: CopyPlan, pages: readonly number[], chosenEntries: Set<PDFObject>): void {
  const { PDFName, PDFArray, PDFDict } = plan.lib;
  const N = (name: string) => PDFName.of(name);
  const ctx = plan.source.context;
  const { setKey } = plan.edits;
  for (const page of new Set(pages)) {
    const node = plan.sourcePages[page - 1]!.node;
    if (node.has(N("B"))) setKey(node, "B", undefined);
    const annots = node.lookupMaybe(N("Annots"), PDFArray);
    if (!annots) continue;
    const kept: PDFObject[] = [];
    for (const entry of annots.asArray()) {
      const annot = ctx.lookup(entry);
      if (!(annot instanceof PDFDict)) continue;
      let lostTarget = false;
      if (annot.has(N("P"))) setKey(annot, "P", undefined);
      const irt = annot.get(N("IRT"));
      if (irt !== undefined && !chosenEntries.has(irt)) setKey(annot, "IRT", undefined);
      if (annot.has(N("Dest")) && !destinationAlive(plan, annot, "Dest")) {
        setKey(annot, "Dest", undefined);
        lostTarget = true;
      }
      const action = annot.lookup(N("A"));
      if (action instanceof PDFDict && action.get(N("S")) === N("GoTo") && !destinationAlive(plan, action, "D")) {
        setKey(annot, "A", undefined);
        lostTarget = true;
      }
      if (lostTarget && annot.get(N("Subtype")) === N("Link")) continue;
      kept.push(entry);
    }
    setKey(node, "Annots", ctx.obj(kept));
  }
}

/** Copies the pages into the target, then gives the source back as it was, whatever happened. */
async function copyIntoTarget({ lib, source, edits }: CopyPlan, target: PDFDocument, pages: readonly number[]): Promise<void> {
  let copied;
  const streams = lib.PDFRawStream.prototype;
  const cloneStream = streams.clone;
  // Stream bytes are never changed in place, so the copy shares them with the source instead
  // of duplicating every image and content stream.
  streams.clone = function shareContents(this: PDFRawStream, context) {
    return lib.PDFRawStream.of(this.dict.clone(context), this.contents);
  };
  try {
    copied = await target.copyPages(
      source,
      pages.map((page) => page - 1),
    );
  } finally {
    streams.clone = cloneStream;
    edits.undoAll();
  }
  for (const page of copied) target.addPage(page);
}

/**
 * Points the annotations of the target's pages from `offset` on at their page and resolves the
 * placeholders of their destinations; gives the widgets among them.
 */
function relinkCopiedAnnotations(lib: PdfLib, target: PDFDocument, offset: number): { dict: PDFDict; entry: PDFObject }[] {
  const { PDFName, PDFArray, PDFDict, PDFRef } = lib;
  const N = (name: string) => PDFName.of(name);
  const tctx = target.context;
  const targetPages = target.getPages();
  const resolve = (value: PDFObject | undefined): void => {
    const dest = value instanceof PDFRef ? tctx.lookup(value) : value;
    if (!(dest instanceof PDFArray) || dest.size() === 0) return;
    const first = dest.get(0);
    if (!(first instanceof PDFName) || !first.decodeText().startsWith(PLACEHOLDER)) return;
    const index = Number(first.decodeText().slice(PLACEHOLDER.length));
    const page = targetPages[index];
    if (page) dest.set(0, page.ref);
  };
  const widgets: { dict: PDFDict; entry: PDFObject }[] = [];
  for (let i = offset; i < targetPages.length; i++) {
    const page = targetPages[i]!;
    const annots = page.node.lookupMaybe(N("Annots"), PDFArray);
    for (const entry of annots?.asArray() ?? []) {
      const annot = tctx.lookup(entry);
      if (!(annot instanceof PDFDict)) continue;
      annot.set(N("P"), page.ref);
      resolve(annot.get(N("Dest")));
      const action = annot.lookup(N("A"));
      if (action instanceof PDFDict) resolve(action.get(N("D")));
      if (annot.get(N("Subtype")) === N("Widget")) widgets.push({ dict: annot, entry });
    }
  }
  return widgets;
}

/** The root fields of the kept widgets; field trees keep only what leads to kept widgets. */
function rootFieldsOf(lib: PdfLib, target: PDFDocument, widgets: readonly { dict: PDFDict; entry: PDFObject }[]): RootField[] {
  const { PDFName, PDFArray, PDFDict } = lib;
  const N = (name: string) => PDFName.of(name);
  const tctx = target.context;
  const collected = new Set<PDFDict>();
  const roots: RootField[] = [];
  const seenRoots = new Set<PDFDict>();
  for (const widget of widgets) {
    collected.add(widget.dict);
    let dict = widget.dict;
    let entry = widget.entry;
    for (let depth = 0; depth < MAX_FIELD_DEPTH; depth++) {
      const parentEntry = dict.get(N("Parent"));
      const parent = parentEntry === undefined ? undefined : tctx.lookup(parentEntry);
      if (!(parent instanceof PDFDict)) break;
      collected.add(parent);
      dict = parent;
      entry = parentEntry!;
    }
    if (seenRoots.has(dict)) continue;
    if (dict.has(N("FT")) || dict.has(N("T")) || dict.has(N("Kids"))) {
      seenRoots.add(dict);
      roots.push({ entry, dict });
    }
  }
  for (const dict of collected) {
    if (dict.get(N("Subtype")) === N("Widget")) continue;
    const kids = dict.lookupMaybe(N("Kids"), PDFArray);
    if (!kids) continue;
    const keep = kids.asArray().filter((kid) => {
      const resolved = tctx.lookup(kid);
      return resolved instanceof PDFDict && collected.has(resolved);
    });
    dict.set(N("Kids"), tctx.obj(keep));
  }
  return roots;
}

/** What one source adds to the target's form, held in the target so the source can go. */
export interface FormPart {
  roots: RootField[];
  /** /NeedAppearances, /DA, /Q and /SigFlags of the source form, when plain values. */
  values: Map<string, PDFObject>;
  /** The source form's /DR, copied into the target. */
  resources: PDFDict | undefined;
}

const SIMPLE_FORM_KEYS = ["NeedAppearances", "DA", "Q", "SigFlags"] as const;

export function formPart(lib: PdfLib, target: PDFDocument, source: PDFDocument, appended: AppendResult): FormPart {
  const { PDFName, PDFDict, PDFArray } = lib;
  const values = new Map<string, PDFObject>();
  const form = appended.form;
  // Widgets of a source without a form stay drawn but make no fields.
  if (!form || appended.roots.length === 0) return { roots: [], values, resources: undefined };
  for (const key of SIMPLE_FORM_KEYS) {
    const value = form.lookup(PDFName.of(key));
    if (value !== undefined && !(value instanceof PDFDict) && !(value instanceof PDFArray)) values.set(key, value);
  }
  const dr = form.lookup(PDFName.of("DR"));
  const resources = dr instanceof PDFDict ? lib.PDFObjectCopier.for(source.context, target.context).copy(dr) : undefined;
  return { roots: appended.roots, values, resources };
}

function textOf(lib: PdfLib, value: PDFObject | undefined): string | undefined {
  if (value instanceof lib.PDFString || value instanceof lib.PDFHexString) return value.decodeText();
  return undefined;
}

/**
 * Builds the target's /AcroForm from the root fields of its parts. Root fields of a later part
 * whose name an earlier part already uses get a free name "<name>_2", "<name>_3" …, so that
 * fields of different files stay separate fields.
 */
export function buildForm(lib: PdfLib, target: PDFDocument, parts: readonly FormPart[]): void {
  const { PDFName, PDFDict, PDFBool, PDFNumber, PDFHexString } = lib;
  const N = (name: string) => PDFName.of(name);
  const tctx = target.context;
  const withFields = parts.filter((part) => part.roots.length > 0);
  if (withFields.length === 0) return;
  const form = tctx.obj({}) as PDFDict;
  const fields: PDFObject[] = [];
  const usedNames = new Set<string>();
  let resources: PDFDict | undefined;
  withFields.forEach((part, partIndex) => {
    const partNames = new Set<string>();
    for (const root of part.roots) {
      const name = textOf(lib, root.dict.lookup(N("T")));
      if (name !== undefined) {
        let unique = name;
        if (partIndex > 0 && usedNames.has(name) && !partNames.has(name)) {
          for (let n = 2; usedNames.has(unique); n++) unique = `${name}_${n}`;
          root.dict.set(N("T"), PDFHexString.fromText(unique));
        }
        partNames.add(unique);
      }
      fields.push(root.entry);
    }
    for (const name of partNames) usedNames.add(name);

    for (const [key, value] of part.values) {
      const current = form.get(N(key));
      if (current === undefined) form.set(N(key), value);
      else if (key === "NeedAppearances" && value instanceof PDFBool && value.asBoolean()) form.set(N(key), value);
      else if (key === "SigFlags" && value instanceof PDFNumber && current instanceof PDFNumber) {
        form.set(N(key), PDFNumber.of(current.asNumber() | value.asNumber()));
      }
    }
    if (!part.resources) return;
    if (!resources) {
      resources = part.resources;
      return;
    }
    // Resources of later files join the first file's where their names are free.
    for (const [key, value] of part.resources.entries()) {
      const mine = resources.lookup(key);
      const theirs = tctx.lookup(value);
      if (mine instanceof PDFDict && theirs instanceof PDFDict) {
        for (const [inner, item] of theirs.entries()) if (!mine.has(inner)) mine.set(inner, item);
      } else if (mine === undefined) {
        resources.set(key, value);
      }
    }
  });
  form.set(N("Fields"), tctx.obj(fields));
  if (resources) form.set(N("DR"), resources);
  target.catalog.set(N("AcroForm"), tctx.register(form));
}

/** Deletes every indirect object of the document that its trailer cannot reach. */
export function sweepUnreachable(lib: PdfLib, doc: PDFDocument): void {
  const { PDFRef, PDFDict, PDFArray, PDFStream } = lib;
  const ctx = doc.context;
  const reached = new Set<PDFRef>();
  const seen = new Set<PDFObject>();
  const stack: (PDFObject | undefined)[] = [ctx.trailerInfo.Root, ctx.trailerInfo.Info];
  while (stack.length > 0) {
    const object = stack.pop();
    if (object === undefined || seen.has(object)) continue;
    seen.add(object);
    if (object instanceof PDFRef) {
      reached.add(object);
      stack.push(ctx.lookup(object));
    } else if (object instanceof PDFDict) {
      for (const [, value] of object.entries()) stack.push(value);
    } else if (object instanceof PDFArray) {
      stack.push(...object.asArray());
    } else if (object instanceof PDFStream) {
      stack.push(object.dict);
    }
  }
  for (const [ref] of ctx.enumerateIndirectObjects()) if (!reached.has(ref)) ctx.delete(ref);
}

/** A new document holding the 1-based `pages` of `source`, in that order. */
export async function extractPages(lib: PdfLib, source: PDFDocument, pages: readonly number[]): Promise<PDFDocument> {
  const target = await lib.PDFDocument.create({ updateMetadata: false });
  const part = formPart(lib, target, source, await appendPages(lib, target, source, pages));
  buildForm(lib, target, [part]);
  sweepUnreachable(lib, target);
  return target;
}

export type { PDFArray };
