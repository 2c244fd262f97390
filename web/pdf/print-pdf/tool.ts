import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "print-pdf",
  name: "Print PDF",
  categorySlug: "utilities",
  verb: "Print",
  accept: ".pdf",
  related: ["pdf-reader", "split-pdf", "scan-document"],
  engine: "browser",
  badge: { front: "pdf", action: "⎙", actionColor: "#16223f" },
  load: () => import("./print-pdf").then((module) => module.default),
  run: {
    editor: () => import("./print-pdf-editor").then((module) => module.default),
    maxFiles: 1,
    reset: () => import("../pdf-printing").then((module) => module.clearPrintRoot()),
    defaultOptions: { pages: "all", range: "", password: "" },
  },
};

export default tool;
