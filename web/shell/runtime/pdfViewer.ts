// The PDF Reader's viewer, which the results panel also shows a PDF result in; its own chunk.

export function loadPdfViewer() {
  return import("../../pdf/pdf-reader/pdf-reader-viewer").then((module) => module.default);
}
