// What the image tools share: output formats, the result-size guard, and the surface edits the
// imaging worker makes for them.

import { MAX_CANVAS_PIXELS } from "../toolkit/canvas";
import { tooLargeError } from "../toolkit/errors";
import { JPEG_FORMAT, PNG_FORMAT, WEBP_FORMAT, type ImageFormat } from "../imaging/surface-edits";

export { fileKey } from "../toolkit/names";
export {
  cropToCanvas,
  DEFAULT_IMAGE_QUALITY,
  encodeAs,
  JPEG_FORMAT,
  PNG_FORMAT,
  resizeCanvas,
  resizesWithFilter,
  WEBP_FORMAT,
  type ImageFormat,
  type Rect,
} from "../imaging/surface-edits";

export function formatOfFile(file: Pick<File, "name" | "type">): ImageFormat {
  const type = file.type.toLowerCase();
  const name = file.name.toLowerCase();
  if (type === "image/png" || (type === "" && name.endsWith(".png"))) return PNG_FORMAT;
  if (type === "image/webp" || (type === "" && name.endsWith(".webp"))) return WEBP_FORMAT;
  return JPEG_FORMAT;
}

export function assertResultSize(width: number, height: number, name: string): void {
  if (width * height > MAX_CANVAS_PIXELS) {
    throw tooLargeError(
      `The result for ${name} would be ${width} x ${height} pixels, more than the 16 megapixels your browser can create. Choose a smaller size, or use the Vorn app.`,
    );
  }
}
