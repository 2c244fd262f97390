// Texts of the HEIC/HEIF conversion that page and worker share.

export const NOT_HEIF_DETAIL = "It doesn't look like a HEIC or HEIF photo, or it is damaged.";
export const UNDECODABLE_DETAIL = "Its image data couldn't be decoded.";
export const WEBP_TOO_LARGE =
  "This photo is wider or taller than WEBP allows (16,383 pixels). Convert it to JPG or PNG instead.";
export const WEBP_MAX_SIDE = 16383;

export const convertTooLargeText = (name: string): string =>
  `${name} is larger than your browser can convert on this device. The Vorn app handles bigger photos.`;
export const openTooLargeText = (name: string): string =>
  `${name} is larger than your browser can open on this device. The Vorn app handles bigger photos.`;

export type HeicMime = "image/jpeg" | "image/png" | "image/webp";

// Stages that report no progress of their own while they run; the page names them meanwhile.
export const READING_PHOTO = "Reading the photo";
const FORMAT_WORD: Readonly<Record<HeicMime, string>> = { "image/jpeg": "JPG", "image/png": "PNG", "image/webp": "WEBP" };
export const writingFile = (mime: HeicMime): string => `Writing the ${FORMAT_WORD[mime]} file`;

/** The payload of one request to the HEIC/HEIF worker. */
export interface HeicRequest {
  bytes: ArrayBuffer;
  name: string;
  mime: HeicMime;
  quality?: number;
  maxPixels?: number;
  maxSourcePixels: number;
  tooLargeMessage: string;
  raw?: boolean;
}

