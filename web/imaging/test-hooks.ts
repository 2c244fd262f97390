// Entry point of test builds only: end-to-end tests import it in the real web view to reach the
// imaging modules directly. Shipped builds do not contain it.

export { encodeJpegRgba } from "./conversion-jpeg";
export { encodePngRgba } from "./conversion-png";
export { heifColorTransform } from "./heif-color";
export { boxDownscale } from "./pixels";
export { convertHeic } from "./conversion-heic";
export { encodeCanvas } from "./encode";
export { createCanvas, get2d } from "./canvas";
