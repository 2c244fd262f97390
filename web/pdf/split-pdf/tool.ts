import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "split-pdf",
  name: "Split PDF",
  categorySlug: "pdf-tools",
  verb: "Split",
  accept: ".pdf",
  related: ["merge-pdf", "remove-pdf-pages", "pdf-reader"],
  engine: "browser",
  badge: { front: "pdf", back: "pdf", action: "÷", actionColor: "#e5484d" },
  samples: [{ name: "vorn-sample.pdf", pages: 3 }],
  load: () => import("./split-pdf").then((module) => module.default),
  run: {
    editor: () => import("./split-pdf-editor").then((module) => module.default),
    maxFiles: 1,
    pdfReady: true,
    defaultOptions: { mode: "every", ranges: "", picked: [] },
  },
};

export default tool;
