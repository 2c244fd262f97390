// Entry point of test builds only: end-to-end tests import it in the real web view to reach the
// imaging modules directly. Shipped builds do not contain it.

import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { CameraCapture } from "../toolkit/camera";
import { applyHeifColourIn } from "../imaging/heif-color";
import { loadKernels } from "../imaging/kernels";
import { boxDownscaleIn } from "../imaging/pixels";
import { loadEngine } from "../shell/runtime/registry";

export { encodeJpegRgba } from "../imaging/conversion-jpeg";
export { encodePngRgba } from "../imaging/conversion-png";
export { convertHeic, decodeHeicToBitmap, heicClient, HEIC_WORKER_RETIRE_BYTES } from "../imaging/conversion-heic";
export { encodeWebpRgba } from "../imaging/webp";
export { encodeCanvas } from "../imaging/encode";
export { imagingClient, imagingPreviewClient, IMAGING_WORKER_RETIRE_BYTES } from "../imaging/imaging-client";
export { createCanvas, get2d } from "../toolkit/canvas";
export { resizeCanvas } from "../image-tools/image-tools-common";
export { analysePhoto, loadFaceModels } from "../scan/id-photo-maker/face";
export { detectQrCodes, readQrCodes } from "../scan/scan-qr";
export { decodeScanImage, decodeScanImageWithin } from "../imaging/scan-decode";
export { drawToCanvas } from "../imaging/image";
export { loadScanKernels } from "../scan/scan-kernels";
export { warpPerspective } from "../scan/scan-warp";
export { detectDocumentQuad } from "../scan/scan-detect";
export { scanWarpWorker } from "../scan/scan-pipeline";

/** A tool's engine by slug (as `{ default }`), or the scan pipeline, as the tests and benchmarks ask for them. */
export async function loadModule(name: string): Promise<Record<string, unknown>> {
  if (name === "scan-pipeline") return import("../scan/scan-pipeline");
  const engine = await loadEngine(name);
  if (!engine) throw new Error(`module not available: ${name}`);
  return { default: engine };
}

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

/** The worker's colour conversion of a HEIF file's pixels, for pixels in a byte array. */
export async function heifColorTransform(file: Uint8Array): Promise<(rgba: Uint8Array) => void> {
  const kernels = await loadKernels();
  return (rgba) =>
    kernels.run(() => {
      const pointer = kernels.output.write(rgba);
      applyHeifColourIn(kernels, file, pointer, rgba.byteLength / 4);
      rgba.set(kernels.bytes(pointer, rgba.byteLength));
    });
}

/** The worker's box downscale, for pixels in a byte array; a new one. */
export async function boxDownscale(
  source: { width: number; height: number; rgba: Uint8Array },
  width: number,
  height: number,
): Promise<{ width: number; height: number; rgba: Uint8Array }> {
  const kernels = await loadKernels();
  return kernels.run(() => {
    const from = { width: source.width, height: source.height, pointer: kernels.input.write(source.rgba) };
    const to = boxDownscaleIn(kernels, from, kernels.output.reserve(width * height * 4), width, height);
    return { width, height, rgba: kernels.bytes(to.pointer, width * height * 4).slice() };
  });
}
