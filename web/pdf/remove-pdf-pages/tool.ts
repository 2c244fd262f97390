import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "remove-pdf-pages",
  name: "Remove PDF Pages",
  categorySlug: "pdf-tools",
  verb: "Remove pages",
  accept: ".pdf",
  related: ["split-pdf", "merge-pdf", "pdf-reader"],
  engine: "browser",
  badge: { front: "pdf", action: "\u2212", actionColor: "#e5484d" },
  samples: [{ name: "vorn-sample.pdf", pages: 3 }],
  load: () => import("./remove-pdf-pages").then((module) => module.default),
  run: {
    editor: () => import("./remove-pdf-pages-editor").then((module) => module.default),
    maxFiles: 1,
    pdfReady: true,
    defaultOptions: { remove: [], ranges: "" },
  },
};

export default tool;
