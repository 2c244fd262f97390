import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "pdf-to-jpg",
  name: "PDF to JPG",
  categorySlug: "conversion",
  verb: "Convert",
  accept: ".pdf",
  from: "PDF",
  to: "JPG",
  related: ["pdf-to-png", "split-pdf", "compress-image"],
  engine: "browser",
  load: () => import("./pdf-to-jpg").then((module) => module.default),
  run: {
    editor: () => import("../pdf-to-image-editor").then((module) => module.PdfToImageEditor),
    maxFiles: 1,
    quality: true,
    defaultOptions: { pages: "all" },
  },
};

export default tool;
