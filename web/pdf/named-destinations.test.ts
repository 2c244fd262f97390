import * as lib from "@cantoo/pdf-lib";
import { PDFDocument, PDFHexString, PDFName, PDFString, type PDFContext, type PDFDict, type PDFObject } from "@cantoo/pdf-lib";
import { describe, expect, test } from "vitest";
import { namedDestinations, readNamedDestinations } from "./named-destinations";

type Build = {
  ctx: PDFContext;
  /** An explicit destination to the 1-based page. */
  to: (page: number) => PDFObject;
  /** A name-tree node, registered, holding [key, value] pairs and/or kids. */
  node: (names?: [string, PDFObject][], kids?: PDFObject[]) => PDFObject;
  tree: (root: PDFObject) => void;
  older: (entries: Record<string, PDFObject>) => void;
};

// Keys: "s:" a literal string (as written in a file), "h:" a hex string, "n:" a name.
const keyObject = (key: string): PDFObject => {
  const text = key.slice(2);
  if (key.startsWith("n:")) return PDFName.of(text);
  if (key.startsWith("h:")) return PDFHexString.of(Buffer.from(text, "latin1").toString("hex"));
  return PDFString.of(text);
};

const cases: { name: string; build: (b: Build) => void; expect: Record<string, number | undefined> }[] = [
  {
    name: "a root leaf: array, dictionary with /D, reference to an array",
    build: (b) => b.tree(b.node([["a", b.to(1)], ["b", b.ctx.obj({ D: b.to(2) })], ["c", b.ctx.register(b.to(3))]])),
    expect: { "s:a": 1, "s:b": 2, "s:c": 3, "h:c": 3, "s:zz": undefined, "n:zz": undefined },
  },
  {
    name: "kids two levels down, with limits",
    build: (b) => {
      const left = b.node([["alpha", b.to(1)], ["beta", b.to(2)]]);
      const right = b.node([["gamma", b.to(3)]]);
      (b.ctx.lookup(right) as PDFDict).set(PDFName.of("Limits"), b.ctx.obj([PDFString.of("gamma"), PDFString.of("gamma")]));
      b.tree(b.node(undefined, [b.node(undefined, [left, right])]));
    },
    expect: { "s:alpha": 1, "s:beta": 2, "s:gamma": 3, "n:gamma": 3 },
  },
  {
    name: "a kid that leads back to the root ends the walk",
    build: (b) => {
      const root = b.node([["top", b.to(1)]]);
      const kid = b.node([["low", b.to(2)]], [root]);
      (b.ctx.lookup(root) as PDFDict).set(PDFName.of("Kids"), b.ctx.obj([kid, root]));
      b.tree(root);
    },
    expect: { "s:top": 1, "s:low": 2 },
  },
  {
    name: "a chain far deeper than any real tree is not followed to its end",
    build: (b) => {
      let node = b.node([["bottom", b.to(3)]]);
      for (let depth = 199; depth >= 0; depth--) node = b.node(depth === 10 ? [["shallow", b.to(2)]] : [], [node]);
      b.tree(node);
    },
    expect: { "s:shallow": 2, "s:bottom": undefined },
  },
  {
    name: "the older dictionary, and each kind looked up in the other table too",
    build: (b) => {
      b.older({ fig: b.to(2), both: b.to(1) });
      b.tree(b.node([["both", b.to(3)], ["text", b.to(4)]]));
    },
    expect: { "n:fig": 2, "s:fig": 2, "n:text": 4, "s:both": 3, "n:both": 1 },
  },
  {
    name: "values that lead to no page are not resolved",
    build: (b) => {
      const notPage = b.ctx.register(b.ctx.obj({ Type: "Font" }));
      b.tree(b.node([
        ["remote", b.ctx.obj([3, "Fit"])],
        ["empty", b.ctx.obj([])],
        ["font", b.ctx.obj([notPage, "Fit"])],
        ["text", PDFString.of("a")],
        ["emptyD", b.ctx.obj({ S: "GoTo" })],
      ]));
    },
    expect: { "s:remote": undefined, "s:empty": undefined, "s:font": undefined, "s:text": undefined, "s:emptyD": undefined },
  },
  {
    name: "the first of a repeated name wins; broken entries are skipped",
    build: (b) => {
      const leaf = b.node([["twice", b.to(1)], ["twice", b.to(2)]]);
      const odd = b.ctx.register(b.ctx.obj({ Names: [PDFString.of("lone"), b.to(3), 7, b.to(4), PDFString.of("last")] }));
      const notArray = b.ctx.register(b.ctx.obj({ Names: 5, Kids: PDFString.of("x") }));
      b.tree(b.node(undefined, [leaf, odd, notArray, b.ctx.obj(12), PDFName.of("Nope")]));
    },
    expect: { "s:twice": 1, "s:lone": 3, "s:last": undefined },
  },
  {
    name: "keys compare by their bytes, escapes and hex alike",
    // Literal strings as written in the file: "x\\101\\(" holds the bytes "xA(".
    build: (b) => b.tree(b.node([["x\\101\\(", b.to(2)], ["sp ace", b.to(3)]])),
    expect: { "s:xA\\(": 2, "h:xA(": 2, "n:xA(": 2, "h:sp ace": 3, "n:sp ace": 3 },
  },
  { name: "a file without names", build: () => {}, expect: { "s:a": undefined, "n:a": undefined } },
];

async function documentFor(build: (b: Build) => void): Promise<PDFDocument> {
  const doc = await PDFDocument.create({ updateMetadata: false });
  for (let i = 0; i < 4; i++) doc.addPage([100, 100]);
  const ctx = doc.context;
  const refs = doc.getPages().map((p) => p.ref);
  build({
    ctx,
    to: (page) => ctx.obj([refs[page - 1]!, "XYZ", 0, 100, null]),
    node: (names, kids) => {
      const dict = ctx.obj({}) as PDFDict;
      if (names) dict.set(PDFName.of("Names"), ctx.obj(names.flatMap(([key, value]) => [PDFString.of(key), value])));
      if (kids) dict.set(PDFName.of("Kids"), ctx.obj(kids));
      return ctx.register(dict);
    },
    tree: (root) => doc.catalog.set(PDFName.of("Names"), ctx.obj({ Dests: root })),
    older: (entries) => doc.catalog.set(PDFName.of("Dests"), ctx.obj(entries)),
  });
  return doc;
}

describe("named destinations", () => {
  test.each(cases)("$name", async ({ build, expect: wanted }) => {
    const resolve = readNamedDestinations(lib, await documentFor(build));
    const found = Object.fromEntries(Object.keys(wanted).map((key) => [key, resolve(keyObject(key))?.page]));
    const expected = Object.fromEntries(Object.entries(wanted).map(([key, page]) => [key, page === undefined ? undefined : page - 1]));
    expect(found).toEqual(expected);
  });

  test("the view after the page is kept; other values are no names", async () => {
    const doc = await documentFor((b) => b.tree(b.node([["a", b.to(2)]])));
    const resolve = readNamedDestinations(lib, doc);
    expect(resolve(PDFString.of("a"))?.view.map(String)).toEqual(["/XYZ", "0", "100", "null"]);
    for (const value of [undefined, doc.context.obj([1]), doc.context.obj(3), doc.context.obj({ D: PDFString.of("a") })]) {
      expect(resolve(value)).toBeUndefined();
    }
  });

  test("a document's table is read once and kept with it", async () => {
    const doc = await documentFor((b) => b.tree(b.node([["a", b.to(1)]])));
    const first = namedDestinations(lib, doc);
    doc.catalog.delete(PDFName.of("Names"));
    expect(namedDestinations(lib, doc)).toBe(first);
    expect(first(PDFString.of("a"))?.page).toBe(0);
  });
});
