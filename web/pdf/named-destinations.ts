// Named destinations of a source PDF, read once per document: the /Dests name tree under the
// catalog's /Names and the older /Dests dictionary. Links made by LaTeX and office suites aim at
// these names; a copy of some pages carries no name tree, so the links must be made explicit.
// DOM-free.

import type { PDFArray, PDFDocument, PDFObject, PDFRef } from "@cantoo/pdf-lib";
import type { PdfLib } from "../documents/pdflib";

/** Where a name leads: a 0-based source page and the view after it (/XYZ left top zoom, /Fit …). */
export interface NamedTarget {
  page: number;
  view: PDFObject[];
}

export type NamedDestinations = (value: PDFObject | undefined) => NamedTarget | undefined;

// Real trees are a handful of levels deep; anything deeper is a broken or hostile file.
const MAX_TREE_DEPTH = 64;

const cache = new WeakMap<PDFDocument, NamedDestinations>();

/** The resolver of `doc`'s names, made on first use and kept with the document. */
export function namedDestinations(lib: PdfLib, doc: PDFDocument): NamedDestinations {
  let found = cache.get(doc);
  if (!found) {
    found = readNamedDestinations(lib, doc);
    cache.set(doc, found);
  }
  return found;
}

const keyOf = (bytes: Uint8Array): string => {
  let key = "";
  for (let i = 0; i < bytes.length; i += 4096) key += String.fromCharCode(...bytes.subarray(i, i + 4096));
  return key;
};

/**
 * Reads every name of `doc` into a table. A string is looked up in the name tree first, a name
 * in the /Dests dictionary first, each then in the other, as viewers do. Values that do not lead
 * to a page of `doc` are left out: such names are not resolved.
 */
export function readNamedDestinations(lib: PdfLib, doc: PDFDocument): NamedDestinations {
  const { PDFName, PDFArray, PDFDict, PDFRef, PDFString, PDFHexString } = lib;
  const N = (name: string) => PDFName.of(name);
  const ctx = doc.context;
  const pageIndex = new Map<PDFRef, number>();
  doc.getPages().forEach((page, i) => pageIndex.set(page.ref, i));

  const lookup = (value: PDFObject | undefined): PDFObject | undefined => (value instanceof PDFRef ? ctx.lookup(value) : value);
  // A value is an array, or a dictionary whose /D is one.
  const targetOf = (value: PDFObject | undefined): NamedTarget | undefined => {
    let dest = lookup(value);
    if (dest instanceof PDFDict) dest = lookup(dest.get(N("D")));
    if (!(dest instanceof PDFArray) || dest.size() === 0) return undefined;
    const items = (dest as PDFArray).asArray();
    const first = items[0];
    const page = first instanceof PDFRef ? pageIndex.get(first) : undefined;
    return page === undefined ? undefined : { page, view: items.slice(1) };
  };

  const tree = new Map<string, NamedTarget>();
  const visited = new Set<PDFObject>();
  const walk = (node: PDFObject | undefined, depth: number): void => {
    const dict = lookup(node);
    if (!(dict instanceof PDFDict) || visited.has(dict) || depth > MAX_TREE_DEPTH) return;
    visited.add(dict);
    // /Limits only narrow a search for one name; reading every leaf needs none.
    const names = lookup(dict.get(N("Names")));
    if (names instanceof PDFArray) {
      for (let i = 0; i + 1 < names.size(); i += 2) {
        const key = lookup(names.get(i));
        if (!(key instanceof PDFString || key instanceof PDFHexString)) continue;
        const text = keyOf(key.asBytes());
        if (tree.has(text)) continue;
        const target = targetOf(names.get(i + 1));
        if (target) tree.set(text, target);
      }
    }
    const kids = lookup(dict.get(N("Kids")));
    if (kids instanceof PDFArray) for (const kid of kids.asArray()) walk(kid, depth + 1);
  };
  const catalog = doc.catalog;
  const namesDict = lookup(catalog.get(N("Names")));
  if (namesDict instanceof PDFDict) walk(namesDict.get(N("Dests")), 0);

  const older = new Map<string, NamedTarget>();
  const dests = lookup(catalog.get(N("Dests")));
  if (dests instanceof PDFDict) {
    for (const [name, value] of dests.entries()) {
      const target = targetOf(value);
      if (target) older.set(keyOf(name.asBytes()), target);
    }
  }

  if (tree.size === 0 && older.size === 0) return () => undefined;
  return (value) => {
    const name = lookup(value);
    if (name instanceof PDFName) {
      const key = keyOf(name.asBytes());
      return older.get(key) ?? tree.get(key);
    }
    if (name instanceof PDFString || name instanceof PDFHexString) {
      const key = keyOf(name.asBytes());
      return tree.get(key) ?? older.get(key);
    }
    return undefined;
  };
}
