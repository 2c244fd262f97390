// Entry point of test builds only: end-to-end tests import it in the real web view to reach the
// imaging modules directly. Shipped builds do not contain it.

import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { CameraCapture } from "../scan/scan-document-camera";

export { encodeJpegRgba } from "./conversion-jpeg";
export { encodePngRgba } from "./conversion-png";
export { heifColorTransform } from "./heif-color";
export { boxDownscale } from "./pixels";
export { convertHeic, decodeHeicToBitmap } from "./conversion-heic";
export { encodeWebpRgba } from "./webp";
export { encodeCanvas } from "./encode";
export { createCanvas, get2d } from "./canvas";
export { resizeCanvas } from "../image-tools/image-tools-common";
export { loadModule } from "../shell/modules";
export { analysePhoto, loadFaceModels } from "../scan/scan-idphoto";
export { detectQrCodes, readQrCodes } from "../scan/scan-qr";
export { decodeScanImage, decodeScanImageWithin } from "../scan/scan-decode";
export { drawToCanvas } from "./image";
export { loadScanKernels } from "../scan/scan-kernels";
export { warpPerspective } from "../scan/scan-warp";
export { detectDocumentQuad } from "../scan/scan-detect";
export { scanWarpWorker } from "../scan/scan-pipeline";

/** Shows a photo-mode camera in a new element of the page; returns its element. */
export function mountCamera(): HTMLElement {
  const element = document.createElement("div");
  element.id = "camera-under-test";
  document.body.appendChild(element);
  createRoot(element).render(
    createElement(CameraCapture, { mode: "photo", startLabel: "Use camera", filePrefix: "scan", onFile: () => undefined }),
  );
  return element;
}
