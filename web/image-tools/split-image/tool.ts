import type { ToolDefinition } from "../../toolkit/contract";

const tool: ToolDefinition = {
  slug: "split-image",
  name: "Split Image",
  categorySlug: "image-tools",
  verb: "Split",
  accept: ".jpg,.jpeg,.png,.webp",
  related: ["crop-image", "split-pdf", "image-to-pdf"],
  engine: "browser",
  badge: { front: "jpg", back: "jpg", action: "÷", actionColor: "#7c3aed" },
  load: () => import("./split-image").then((module) => module.default),
  run: {
    editor: () => import("./split-image-editor").then((module) => module.default),
    maxFiles: 1,
    defaultOptions: { rows: 3, cols: 1 },
  },
};

export default tool;
