import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "pdf-to-png",
  name: "PDF to PNG",
  categorySlug: "conversion",
  verb: "Convert",
  accept: ".pdf",
  from: "PDF",
  to: "PNG",
  related: ["pdf-to-jpg", "webp-to-png", "split-pdf"],
  engine: "browser",
  load: () => import("./pdf-to-png").then((module) => module.default),
  run: {
    editor: () => import("../pdf-to-image-editor").then((module) => module.PdfToImageEditor),
    maxFiles: 1,
    quality: true,
    defaultOptions: { pages: "all" },
  },
};

export default tool;
