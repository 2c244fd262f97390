import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "sign-pdf",
  name: "Sign PDF",
  categorySlug: "pdf-tools",
  verb: "Sign",
  accept: ".pdf",
  related: ["pdf-reader", "merge-pdf", "scan-document"],
  engine: "browser",
  badge: { front: "pdf", action: "✎", actionColor: "#16223f" },
  load: () => import("./sign-pdf").then((module) => module.default),
  run: {
    editor: () => import("./sign-pdf-editor").then((module) => module.default),
    maxFiles: 1,
    pdfReady: true,
    defaultOptions: { page: 1, mode: "draw", color: "#111827" },
  },
};

export default tool;
