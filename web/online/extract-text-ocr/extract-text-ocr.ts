// Extract Text (OCR): each image is prepared here (decoded, at most 4000 pixels on its long side)
// and sent for recognition; each gives one text file.

import type { RunContext, ToolEngine, ToolOutput } from "../../toolkit/contract";
import { releaseCanvas, canvasToBlob } from "../../toolkit/canvas";
import {
  EngineError,
  invalidFileError,
  throwIfAborted,
  toEngineError,
  tooLargeError,
} from "../../toolkit/errors";
import { drawToCanvas, type DecodedImage } from "../../imaging/image";
import { baseName, extensionOf, textResult } from "../../toolkit/names";
import { decodeScanImage } from "../../imaging/scan-decode";
import { languageNote, ocrPageToText, OCR_CAUTION, requestOcr } from "../ocr";
import { SERVER_MAX_BYTES, tooLargeMessage } from "../server";

export const MAX_LONG = 4000;
export const OCR_JPEG_QUALITY = 0.9;
export const RAW_OCR_EXTENSIONS: ReadonlySet<string> = new Set([".tif", ".tiff", ".bmp"]);
export const NO_TEXT_FOUND = "No text was found in this image.";

export interface PreparedImage {
  blob: Blob;
  name: string;
}

/** The longest side's scale and the drawn size for an image of w × h. */
export function ocrImageSize(width: number, height: number): { width: number; height: number; scale: number } {
  const longest = Math.max(width, height);
  const scale = longest > MAX_LONG ? MAX_LONG / longest : 1;
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)), scale };
}

export async function prepareOcrImage(file: File, signal?: AbortSignal): Promise<PreparedImage> {
  if (file.size === 0) throw new EngineError("invalid_file", `"${file.name}" is empty.`);
  let image: DecodedImage;
  try {
    image = await decodeScanImage(file, file.name, signal);
  } catch (failure) {
    if (failure instanceof EngineError && failure.code !== "invalid_file") throw failure;
    if (RAW_OCR_EXTENSIONS.has(extensionOf(file.name))) {
      if (file.size > SERVER_MAX_BYTES) throw tooLargeError(tooLargeMessage(file.name));
      return { blob: file, name: file.name };
    }
    throw failure instanceof EngineError ? failure : invalidFileError(file.name);
  }
  try {
    const longest = Math.max(image.width, image.height);
    if (file.type === "image/png" && extensionOf(file.name) === ".png" && longest <= MAX_LONG && file.size <= SERVER_MAX_BYTES) {
      return { blob: file, name: file.name };
    }
    const size = ocrImageSize(image.width, image.height);
    const drawn = drawToCanvas(image, { width: size.width, height: size.height, background: "#ffffff" });
    let jpeg: Blob;
    try {
      jpeg = await canvasToBlob(drawn.canvas, "image/jpeg", OCR_JPEG_QUALITY);
    } finally {
      releaseCanvas(drawn.canvas);
    }
    if (jpeg.size > SERVER_MAX_BYTES) throw tooLargeError(tooLargeMessage(file.name));
    return { blob: jpeg, name: `${baseName(file.name)}.jpg` };
  } finally {
    image.close();
  }
}

/** The text file of one recognised image, with its note. */
export function imageTextResult(fileName: string, pageTexts: readonly string[]): ToolOutput {
  const text = pageTexts.filter((t) => t !== "").join("\n\n");
  const name = `${baseName(fileName)}.txt`;
  if (text === "") return textResult(name, NO_TEXT_FOUND);
  return { ...textResult(name, text), note: languageNote(text) + OCR_CAUTION };
}

const engine: ToolEngine = {
  async run(context: RunContext): Promise<ToolOutput[]> {
    const { files, signal } = context;
    context.onProgress(0);
    const prepared: PreparedImage[] = [];
    for (const file of files) {
      try {
        throwIfAborted(signal);
        prepared.push(await prepareOcrImage(file, signal));
      } catch (failure) {
        throw toEngineError(failure, { fileName: file.name });
      }
    }
    context.onProgress(0.1);
    const outputs: ToolOutput[] = [];
    const share = 0.9 / files.length;
    for (const [i, file] of files.entries()) {
      const start = 0.1 + i * share;
      const image = prepared[i]!;
      const pages = await requestOcr({
        slug: "extract-text-ocr",
        file: image.blob,
        fileName: image.name,
        signal,
        onStage: context.onStage,
        job: "ocr-image",
        onUpload: (u) => context.onProgress(start + 0.5 * share * u),
      });
      outputs.push(imageTextResult(file.name, pages.map((page) => ocrPageToText(page, { reflow: true, dropJunk: true }))));
      context.onProgress(start + share);
    }
    return outputs;
  },
};

export default engine;
