import type { ToolDefinition } from "../../toolkit/contract";
import { SLIDES_ACCEPT } from "../office-files";
import { loadServerEngine } from "../server-engine";

const tool: ToolDefinition = {
  slug: "ppt-to-pdf",
  name: "PPT to PDF",
  categorySlug: "conversion",
  verb: "Convert",
  accept: SLIDES_ACCEPT,
  from: "PPT",
  to: "PDF",
  related: ["pdf-to-ppt", "doc-to-pdf", "xls-to-pdf"],
  engine: "server",
  badge: { front: "pdf", back: "pptx" },
  load: () => loadServerEngine("ppt-to-pdf"),
  run: {
    editor: () => import("../office-to-pdf").then((module) => module.default),
    maxFiles: 10,
    defaultOptions: { pdfa: false },
  },
};

export default tool;
