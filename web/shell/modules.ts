// The lazily loaded modules of the tools, by module name ("merge-pdf", "server", "office-to-pdf" …).
// Later issues add one line per module, e.g. `"merge-pdf": () => import("../pdf/merge-pdf")`, so that
// the bundler makes each its own chunk. A name without a loader rejects like a failed network load.

export type ModuleLoader = () => Promise<Record<string, unknown>>;

export const MODULE_LOADERS: Record<string, ModuleLoader> = {
  server: () => import("../online/server"),
  "office-to-pdf": () => import("../online/office-to-pdf"),
  "heic-to-jpg": () => import("../image-tools/heic-to-jpg"),
  "heic-to-png": () => import("../image-tools/heic-to-png"),
  "heic-to-webp": () => import("../image-tools/heic-to-webp"),
  "webp-to-jpg": () => import("../image-tools/webp-to-jpg"),
  "webp-to-png": () => import("../image-tools/webp-to-png"),
  "compress-image": () => import("../image-tools/compress-image"),
  "compress-image-editor": () => import("../image-tools/compress-image-editor"),
  "resize-image": () => import("../image-tools/resize-image"),
  "resize-image-editor": () => import("../image-tools/resize-image-editor"),
  "split-image": () => import("../image-tools/split-image"),
  "split-image-editor": () => import("../image-tools/split-image-editor"),
  "crop-image": () => import("../image-tools/crop-image"),
  "crop-image-editor": () => import("../image-tools/crop-image-editor"),
  "merge-pdf": () => import("../pdf/merge-pdf"),
  "merge-pdf-editor": () => import("../pdf/merge-pdf-editor"),
  "split-pdf": () => import("../pdf/split-pdf"),
  "split-pdf-editor": () => import("../pdf/split-pdf-editor"),
  "remove-pdf-pages": () => import("../pdf/remove-pdf-pages"),
  "remove-pdf-pages-editor": () => import("../pdf/remove-pdf-pages-editor"),
  "pdf-reader": () => import("../pdf/pdf-reader"),
  "pdf-reader-viewer": () => import("../pdf/pdf-reader-viewer"),
  "print-pdf": () => import("../pdf/print-pdf"),
  "print-pdf-editor": () => import("../pdf/print-pdf-editor"),
  "utilities-print": () => import("../pdf/utilities-print"),
};

/** Loads a tool module by name. The module loader itself keeps loaded modules; nothing is cached here. */
export function loadModule(name: string): Promise<Record<string, unknown>> {
  const loader = MODULE_LOADERS[name];
  if (!loader) return Promise.reject(new Error(`module not available: ${name}`));
  try {
    return loader();
  } catch (failure) {
    return Promise.reject(failure);
  }
}
