import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "pdf-reader",
  name: "PDF Reader",
  categorySlug: "pdf-tools",
  verb: "Open",
  accept: ".pdf",
  related: ["sign-pdf", "merge-pdf", "document-viewer"],
  engine: "browser",
  badge: { front: "pdf", action: "◎", actionColor: "#16223f" },
  texts: { resultsHeading: "Your PDF is open", localNote: "Opened on this computer. Nothing left it." },
  preview: true,
  openOnly: true,
  load: () => import("./pdf-reader").then((module) => module.default),
  run: {
    maxFiles: 1,
    autoRun: true,
  },
};

export default tool;
