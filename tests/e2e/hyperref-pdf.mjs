// PDFs whose links aim at named destinations, written byte by byte the way LaTeX's hyperref and
// office suites write them: a /Dests name tree with /Kids and /Limits under the catalog's /Names,
// the older /Dests dictionary, links with /Dest names and GoTo actions with string /D.

const pdfString = (text) => `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;
const hexString = (text) => `<${Buffer.from(text, "latin1").toString("hex")}>`;

/**
 * `pages`: page count. `names`: [key, page, form] with form "array" (default) or "dict" (a
 * dictionary with /D); `older`: [name, page] entries of the catalog's /Dests dictionary.
 * `links`: { on, dest } where dest is { string }, { hex }, { name }, { goto } (a GoTo action
 * whose /D is that string), { gotoName }, or { page } (an explicit destination). `leaf`: names
 * per leaf of the tree (and leaves per inner node).
 */
export function hyperrefPdf({ pages = 6, names = [], older = [], links = [], leaf = 3 }) {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const ref = (n) => `${n} 0 R`;
  const catalogId = add(null);
  const pagesId = add(null);
  const fontId = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const pageIds = [];
  for (let i = 1; i <= pages; i++) {
    const text = `BT /F1 24 Tf 72 720 Td (Page ${i}) Tj ET`;
    const contents = add(`<< /Length ${text.length} >>\nstream\n${text}\nendstream`);
    pageIds.push(add({ contents }));
  }
  const view = (page) => `[${ref(pageIds[page - 1])} /XYZ 72 720 null]`;

  const destOf = (dest) => {
    if (dest.string !== undefined) return `/Dest ${pdfString(dest.string)}`;
    if (dest.hex !== undefined) return `/Dest ${hexString(dest.hex)}`;
    if (dest.name !== undefined) return `/Dest /${dest.name}`;
    if (dest.goto !== undefined) return `/A ${ref(add(`<< /S /GoTo /D ${pdfString(dest.goto)} >>`))}`;
    if (dest.gotoName !== undefined) return `/A << /S /GoTo /D /${dest.gotoName} >>`;
    return `/Dest [${ref(pageIds[dest.page - 1])} /Fit]`;
  };
  const annots = new Map();
  links.forEach(({ on, dest }, i) => {
    const y = 700 - (i % 30) * 20;
    const id = add(`<< /Type /Annot /Subtype /Link /Rect [72 ${y} 300 ${y + 16}] /Border [0 0 0] ${destOf(dest)} >>`);
    annots.set(on, [...(annots.get(on) ?? []), id]);
  });
  pageIds.forEach((id, i) => {
    const { contents } = objects[id - 1];
    const list = annots.get(i + 1);
    objects[id - 1] = `<< /Type /Page /Parent ${ref(pagesId)} /MediaBox [0 0 612 792] /Contents ${ref(contents)}` +
      ` /Resources << /Font << /F1 ${ref(fontId)} >> >>${list ? ` /Annots [${list.map(ref).join(" ")}]` : ""} >>`;
  });
  objects[pagesId - 1] = `<< /Type /Pages /Kids [${pageIds.map(ref).join(" ")}] /Count ${pages} >>`;

  // The tree: sorted leaves of `leaf` names, then inner nodes of `leaf` kids until one is left.
  let catalogNames = "";
  if (names.length > 0) {
    const sorted = [...names].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    let level = [];
    for (let i = 0; i < sorted.length; i += leaf) {
      const chunk = sorted.slice(i, i + leaf);
      const pairs = chunk.map(([key, page, form]) =>
        `${pdfString(key)} ${form === "dict" ? `<< /D ${view(page)} >>` : view(page)}`);
      const limits = `/Limits [${pdfString(chunk[0][0])} ${pdfString(chunk.at(-1)[0])}]`;
      level.push({ id: add(`<< ${limits} /Names [${pairs.join(" ")}] >>`), first: chunk[0][0], last: chunk.at(-1)[0] });
    }
    while (level.length > 1) {
      const next = [];
      for (let i = 0; i < level.length; i += leaf) {
        const chunk = level.slice(i, i + leaf);
        const limits = `/Limits [${pdfString(chunk[0].first)} ${pdfString(chunk.at(-1).last)}]`;
        next.push({ id: add(`<< ${limits} /Kids [${chunk.map((k) => ref(k.id)).join(" ")}] >>`), first: chunk[0].first, last: chunk.at(-1).last });
      }
      level = next;
    }
    // The root holds only /Kids, as hyperref writes it.
    const root = add(`<< /Kids [${ref(level[0].id)}] >>`);
    catalogNames = ` /Names << /Dests ${ref(root)} >>`;
  }
  const olderDests = older.length > 0 ? ` /Dests << ${older.map(([name, page]) => `/${name} ${view(page)}`).join(" ")} >>` : "";
  objects[catalogId - 1] = `<< /Type /Catalog /Pages ${ref(pagesId)}${catalogNames}${olderDests} >>`;

  let out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out, "latin1"));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, "latin1");
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${ref(catalogId)} >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

/**
 * Six pages. Page 1 is a table of contents: (section.1) → 3 through a dictionary value, a GoTo
 * to (section.2) → 5, the older dictionary's /fig.1 → 4, (nowhere) that no table holds, and
 * (page.6) → 6. Page 2 goes back to (page.1) by a GoTo, page 4 to page 2 by a hex-string name,
 * page 6 to page 3 by an explicit destination.
 */
export const smallHyperref = () => hyperrefPdf({
  pages: 6,
  names: [
    ...[1, 2, 3, 4, 5, 6].map((p) => [`page.${p}`, p]),
    ["section.1", 3, "dict"],
    ["section.2", 5],
  ],
  older: [["fig.1", 4]],
  links: [
    { on: 1, dest: { string: "section.1" } },
    { on: 1, dest: { goto: "section.2" } },
    { on: 1, dest: { name: "fig.1" } },
    { on: 1, dest: { string: "nowhere" } },
    { on: 1, dest: { string: "page.6" } },
    { on: 2, dest: { goto: "page.1" } },
    { on: 4, dest: { hex: "page.2" } },
    { on: 6, dest: { page: 3 } },
  ],
});

/** A manual-sized file: `perPage` names on every page and as many links to pseudo-random names. */
export function bigHyperref({ pages = 500, perPage = 30 } = {}) {
  const names = [];
  const links = [];
  let seed = 12345;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  for (let p = 1; p <= pages; p++) for (let k = 0; k < perPage; k++) names.push([`sec.${p}.${k}`, p]);
  for (let p = 1; p <= pages; p++) {
    for (let k = 0; k < perPage; k++) {
      const [key] = names[next() % names.length];
      links.push({ on: p, dest: k % 5 === 0 ? { goto: key } : { string: key } });
    }
  }
  return hyperrefPdf({ pages, names, links, leaf: 64 });
}
