import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "image-to-pdf",
  name: "Image to PDF",
  categorySlug: "conversion",
  verb: "Convert",
  accept: ".jpg,.jpeg,.png,.webp,.heic,.heif",
  from: "Image",
  to: "PDF",
  related: ["merge-pdf", "scan-document", "split-pdf"],
  engine: "browser",
  badge: { front: "pdf", back: "jpg" },
  load: () => import("./image-to-pdf").then((module) => module.default),
  run: {
    editor: () => import("./image-to-pdf-editor").then((module) => module.default),
    maxFiles: 50,
    quality: true,
  },
};

export default tool;
