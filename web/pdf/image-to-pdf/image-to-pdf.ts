// Image to PDF: the chosen pictures, in the user's order, one per page. At the Full level camera
// JPEGs and PNG files go in byte for byte; everything else is decoded once and re-encoded.

import type { PDFDocument, PDFImage } from "@cantoo/pdf-lib";
import { runEach } from "../../toolkit/batch";
import { convertHeic, isHeifFile } from "../../imaging/conversion-heic";
import { QUALITY_BY_LEVEL } from "../../imaging/encode";
import { DAMAGED_DETAIL, invalidFileError, throwIfAborted } from "../../toolkit/errors";
import { isImageComplete, readFileBytes } from "../../imaging/image";
import { openPicture } from "../../imaging/imaging-client";
import { renameExtension } from "../../toolkit/names";
import type { RunContext, ToolEngine } from "../../toolkit/contract";
import { imageToPdfOptions, marginPt, MAX_PIXELS_BY_QUALITY, normalizeOrder, pageSizeFor, placeImage } from "../conversion-options";
import { loadPdfLib, savePdfBlob, VornCreatorTag } from "../../documents/pdflib";

export const IMAGE_TO_PDF_CREATOR = "Vorn Image to PDF";

export interface JpegInfo {
  orientation: number;
  components: number;
}

/** EXIF orientation and colour component count of a JPEG, read from its headers only. */
export function readJpegInfo(bytes: Uint8Array): JpegInfo | undefined {
  const n = bytes.length;
  if (n < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return undefined;
  const u16 = (at: number, little: boolean) => (little ? bytes[at]! | (bytes[at + 1]! << 8) : (bytes[at]! << 8) | bytes[at + 1]!);
  const u32 = (at: number, little: boolean) =>
    little
      ? (bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16) | (bytes[at + 3]! << 24)) >>> 0
      : ((bytes[at]! << 24) | (bytes[at + 1]! << 16) | (bytes[at + 2]! << 8) | bytes[at + 3]!) >>> 0;
  let orientation = 1;
  let i = 2;
  while (i + 4 <= n) {
    if (bytes[i] !== 0xff) return undefined;
    const marker = bytes[i + 1]!;
    if (marker === 0xff) {
      i += 1;
      continue;
    }
    if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      i += 2;
      continue;
    }
    const length = u16(i + 2, false);
    const data = i + 4;
    if (marker === 0xe1 && length > 14 && String.fromCharCode(...bytes.subarray(data, data + 4)) === "Exif") {
      const tiff = data + 6;
      const segmentEnd = Math.min(n, data + length - 2);
      if (tiff + 8 <= n) {
        const little = bytes[tiff] === 0x49;
        const directory = tiff + u32(tiff + 4, little);
        if (directory + 2 <= segmentEnd) {
          const count = u16(directory, little);
          for (let e = 0; e < count; e++) {
            const entry = directory + 2 + e * 12;
            if (entry + 12 > n) break;
            if (u16(entry, little) === 274) {
              orientation = u16(entry + 8, little);
              break;
            }
          }
        }
      }
    }
    const frame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (frame) {
      if (data + 5 >= n) return undefined;
      return { orientation, components: bytes[data + 5]! };
    }
    if (marker === 0xda) return undefined;
    i = data + length - 2;
  }
  return undefined;
}

const PNG_SIGNATURE = [137, 80, 78, 71];

export function isPngBytes(bytes: Uint8Array): boolean {
  return bytes.length > 8 && PNG_SIGNATURE.every((value, i) => bytes[i] === value);
}

export interface PreparedImage {
  kind: "jpg" | "png";
  bytes: Uint8Array;
}

type PrepareContext = Pick<RunContext, "quality" | "signal">;

async function blobBytes(blob: Blob): Promise<Uint8Array> {
  return readFileBytes(blob);
}

export async function prepareImageForPdf(
  file: File,
  context: PrepareContext,
  onProgress: (fraction: number) => void,
): Promise<PreparedImage> {
  const level = context.quality;
  const cap = MAX_PIXELS_BY_QUALITY[level];
  const quality = QUALITY_BY_LEVEL[level];
  const bytes = await readFileBytes(file);
  throwIfAborted(context.signal);
  const jpeg = readJpegInfo(bytes);
  if (level === 0) {
    const upright = jpeg !== undefined && jpeg.orientation === 1 && (jpeg.components === 1 || jpeg.components === 3);
    if (upright || isPngBytes(bytes)) {
      // Byte for byte, so the whole file must be there: a cut file is a damaged image, not a page.
      if (!isImageComplete(bytes)) throw invalidFileError(file.name, DAMAGED_DETAIL);
      return { kind: upright ? "jpg" : "png", bytes };
    }
  }
  if (await isHeifFile(file)) {
    const converted = await convertHeic(file, {
      mime: "image/jpeg",
      quality,
      ...(level === 0 ? {} : { maxPixels: cap }),
      signal: context.signal,
      report: onProgress,
    });
    return { kind: "jpg", bytes: await blobBytes(converted.blob) };
  }
  // Decoded, drawn within the cap and encoded in the imaging worker.
  const picture = await openPicture(file, file.name, { signal: context.signal });
  try {
    // A JPEG has no transparency to keep; anything else is looked at only at the Full level.
    const keepAlpha = level === 0 && jpeg === undefined;
    const prepared = await picture.piece(
      {
        kind: "draw",
        maxPixels: cap,
        background: keepAlpha ? null : "#ffffff",
        mime: "image/jpeg",
        quality,
        pngWhenTransparent: keepAlpha,
        last: true,
      },
      (drawn) => {
        if (drawn >= 0.5) onProgress(0.5);
      },
    );
    return { kind: prepared.mime === "image/png" ? "png" : "jpg", bytes: await blobBytes(prepared.blob) };
  } finally {
    await picture.close();
  }
}

async function embed(doc: PDFDocument, prepared: PreparedImage, name: string): Promise<PDFImage> {
  try {
    return prepared.kind === "jpg" ? await doc.embedJpg(prepared.bytes) : await doc.embedPng(prepared.bytes);
  } catch (failure) {
    console.warn("[engine] image-to-pdf embed", failure);
    throw invalidFileError(name);
  }
}

/** Everything allowed: the password only guards opening. */
export const OPEN_PASSWORD_PERMISSIONS = {
  printing: "highResolution",
  modifying: true,
  copying: true,
  annotating: true,
  fillingForms: true,
  contentAccessibility: true,
  documentAssembly: true,
} as const;

export const IMAGE_SHARE = 0.9;

const engine: ToolEngine = {
  async run(context) {
    const { signal, onProgress } = context;
    const options = imageToPdfOptions(context.options);
    const files = normalizeOrder(options.order, context.files.length).map((i) => context.files[i]!);
    if (files.length === 0) throw invalidFileError();
    const lib = await loadPdfLib();
    throwIfAborted(signal);
    const doc = await lib.PDFDocument.create({ updateMetadata: false });
    doc.setProducer(VornCreatorTag);
    doc.setCreator(IMAGE_TO_PDF_CREATOR);
    doc.setCreationDate(new Date());
    const margin = marginPt(options.margin);
    await runEach(files, { signal, onProgress: (p) => onProgress(p * IMAGE_SHARE) }, async (file, _index, report) => {
      const prepared = await prepareImageForPdf(file, context, report);
      const image = await embed(doc, prepared, file.name);
      const size = pageSizeFor(options, image.width, image.height);
      const page = doc.addPage([size.width, size.height]);
      page.drawImage(image, placeImage(size, margin, image.width, image.height));
    });
    throwIfAborted(signal);
    if (options.password !== "") {
      doc.encrypt({
        userPassword: options.password,
        ownerPassword: options.password,
        permissions: { ...OPEN_PASSWORD_PERMISSIONS },
      });
    }
    onProgress(0.95);
    const blob = await savePdfBlob(doc);
    onProgress(1);
    return [{ name: renameExtension(files[0]!.name, "pdf"), blob, local: true }];
  },
};

export default engine;
