import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "merge-pdf",
  name: "Merge PDF",
  categorySlug: "pdf-tools",
  verb: "Merge",
  accept: ".pdf",
  related: ["split-pdf", "remove-pdf-pages", "image-to-pdf"],
  engine: "browser",
  badge: { front: "pdf", back: "pdf", action: "+", actionColor: "#e5484d" },
  samples: [
    { name: "vorn-sample-1.pdf", pages: 2, label: "first" },
    { name: "vorn-sample-2.pdf", pages: 2, label: "second" },
  ],
  load: () => import("./merge-pdf").then((module) => module.default),
  run: {
    editor: () => import("./merge-pdf-editor").then((module) => module.default),
    maxFiles: 100,
    ownsFileList: true,
    pdfReady: true,
    defaultOptions: { passwords: {}, skip: [] },
  },
};

export default tool;
