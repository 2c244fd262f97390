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
  "base64-encoder-decoder": () => import("../utilities/base64-encoder-decoder"),
  "base64-encoder-decoder-editor": () => import("../utilities/base64-encoder-decoder-editor"),
  "ascii-converter": () => import("../utilities/ascii-converter"),
  "ascii-converter-editor": () => import("../utilities/ascii-converter-editor"),
  sample: () => import("./sample"),
  share: () => import("./share"),
  "scan-qr-code": () => import("../scan/scan-qr-code"),
  "scan-qr-code-editor": () => import("../scan/scan-qr-code-editor"),
  "id-photo-maker": () => import("../scan/id-photo-maker"),
  "id-photo-maker-editor": () => import("../scan/id-photo-maker-editor"),
  "pdf-to-jpg": () => import("../pdf/pdf-to-jpg"),
  "pdf-to-png": () => import("../pdf/pdf-to-png"),
  "pdf-to-jpg-controls": () => import("../pdf/pdf-to-jpg-controls"),
  "image-to-pdf": () => import("../pdf/image-to-pdf"),
  "image-to-pdf-editor": () => import("../pdf/image-to-pdf-editor"),
  "sign-pdf": () => import("../pdf/sign-pdf"),
  "sign-pdf-editor": () => import("../pdf/sign-pdf-editor"),
  "scan-pipeline": () => import("../scan/scan-pipeline"),
  "scan-document": () => import("../scan/scan-document"),
  "scan-document-editor": () => import("../scan/scan-document-editor"),
  "scan-id-card": () => import("../scan/scan-id-card"),
  "scan-id-card-editor": () => import("../scan/scan-id-card-editor"),
  "scan-passport": () => import("../scan/scan-passport"),
  "scan-passport-editor": () => import("../scan/scan-passport-editor"),
  "pdf-reader": () => import("../pdf/pdf-reader"),
  "pdf-reader-viewer": () => import("../pdf/pdf-reader-viewer"),
  "print-pdf": () => import("../pdf/print-pdf"),
  "print-pdf-editor": () => import("../pdf/print-pdf-editor"),
  "utilities-print": () => import("../pdf/utilities-print"),
  "extract-text-ocr": () => import("../online/extract-text-ocr"),
  "extract-text-ocr-editor": () => import("../online/extract-text-ocr-editor"),
  "pdf-to-txt-ocr": () => import("../online/pdf-to-txt-ocr"),
  "pdf-to-txt-ocr-editor": () => import("../online/pdf-to-txt-ocr-editor"),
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
