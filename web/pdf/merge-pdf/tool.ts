import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "merge-pdf", name: "Merge PDF", categorySlug: "pdf-tools", verb: "Merge", accept: ".pdf", related: ["split-pdf", "remove-pdf-pages", "image-to-pdf"],
  engine: "browser",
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
