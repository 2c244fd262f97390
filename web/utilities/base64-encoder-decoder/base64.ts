// Base64 both ways, the decoded bytes' type sniffer and the extensions that types give a file.
// DOM-free: the engine and the editor share it, and tests run it in Node.

import type { ToolOptions, ToolOutput } from "../../toolkit/contract";
import { EngineError, tooLargeError } from "../../toolkit/errors";
import { textResult } from "../../toolkit/names";

export type Base64Mode = "encode" | "decode";
export type Base64Format = "plain" | "dataurl";
export type Base64DecodeAs = "auto" | "text" | "file";

export interface Base64Options {
  mode: Base64Mode;
  format: Base64Format;
  urlSafe: boolean;
  wrap: boolean;
  decodeAs: Base64DecodeAs;
}

export const BASE64_ENCODE_MAX = 10_485_760;
export const BASE64_DECODE_MAX = 31_457_280;
export const WRAP_COLUMNS = 76;

const MODES: readonly Base64Mode[] = ["encode", "decode"];
const FORMATS: readonly Base64Format[] = ["plain", "dataurl"];
const DECODE_AS: readonly Base64DecodeAs[] = ["auto", "text", "file"];

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

export function normalizeBase64Options(options: ToolOptions): Base64Options {
  return {
    mode: oneOf(options.mode, MODES, "encode"),
    format: oneOf(options.format, FORMATS, "plain"),
    urlSafe: options.urlSafe === true,
    wrap: options.wrap === true,
    decodeAs: oneOf(options.decodeAs, DECODE_AS, "auto"),
  };
}

export function formatMegabytes(size: number): string {
  return `${Math.round(size / 1_048_576)} MB`;
}

// ---- types and extensions ------------------------------------------------------------------

export const EXT_BY_MIME: Readonly<Record<string, string>> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/jpg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/avif": "avif",
  "image/bmp": "bmp",
  "image/x-icon": "ico",
  "image/vnd.microsoft.icon": "ico",
  "image/svg+xml": "svg",
  "image/tiff": "tif",
  "image/heic": "heic",
  "application/pdf": "pdf",
  "application/zip": "zip",
  "application/gzip": "gz",
  "application/json": "json",
  "application/xml": "xml",
  "text/xml": "xml",
  "text/plain": "txt",
  "text/html": "html",
  "text/css": "css",
  "text/csv": "csv",
  "text/javascript": "js",
  "application/javascript": "js",
  "audio/mpeg": "mp3",
  "audio/wav": "wav",
  "audio/ogg": "ogg",
  "video/mp4": "mp4",
  "video/webm": "webm",
  "font/woff": "woff",
  "font/woff2": "woff2",
  "font/ttf": "ttf",
  "font/otf": "otf",
  "application/vnd.openxmlformats-officedocument.wordprocessingml.document": "docx",
  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet": "xlsx",
  "application/vnd.openxmlformats-officedocument.presentationml.presentation": "pptx",
  "application/octet-stream": "bin",
};

/** The type without its parameters, trimmed and lower-cased. */
function bareMime(type: string): string {
  return (type.split(";")[0] ?? "").trim().toLowerCase();
}

export function extensionForMime(type: string): string | undefined {
  const bare = bareMime(type);
  return Object.prototype.hasOwnProperty.call(EXT_BY_MIME, bare) ? EXT_BY_MIME[bare] : undefined;
}

export function isTextMime(type: string): boolean {
  const bare = bareMime(type);
  return bare.startsWith("text/") || bare === "application/json" || bare === "application/xml" || bare === "application/javascript";
}

function bytesAt(bytes: Uint8Array, at: number, expected: readonly number[]): boolean {
  if (bytes.length < at + expected.length) return false;
  return expected.every((value, i) => bytes[at + i] === value);
}

function textAt(bytes: Uint8Array, at: number, text: string): boolean {
  return bytesAt(bytes, at, [...text].map((c) => c.charCodeAt(0)));
}

const AVIF_BRANDS = ["avif", "avis"];
const HEIC_BRANDS = ["heic", "heix", "mif1", "msf1", "hevc"];

/** The type that the bytes' signature names; the first match wins. */
export function sniffMime(bytes: Uint8Array): string | undefined {
  if (bytesAt(bytes, 0, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return "image/png";
  if (bytesAt(bytes, 0, [0xff, 0xd8, 0xff])) return "image/jpeg";
  if (textAt(bytes, 0, "GIF87a") || textAt(bytes, 0, "GIF89a")) return "image/gif";
  if (textAt(bytes, 0, "RIFF") && textAt(bytes, 8, "WEBP")) return "image/webp";
  if (textAt(bytes, 0, "RIFF") && textAt(bytes, 8, "WAVE")) return "audio/wav";
  if (textAt(bytes, 4, "ftyp") && bytes.length >= 12) {
    const brand = String.fromCharCode(...bytes.subarray(8, 12));
    if (AVIF_BRANDS.includes(brand)) return "image/avif";
    if (HEIC_BRANDS.includes(brand)) return "image/heic";
    return "video/mp4";
  }
  if (textAt(bytes, 0, "%PDF-")) return "application/pdf";
  if (textAt(bytes, 0, "BM")) return "image/bmp";
  if (bytesAt(bytes, 0, [0x00, 0x00, 0x01, 0x00])) return "image/x-icon";
  if (bytesAt(bytes, 0, [0x49, 0x49, 0x2a, 0x00]) || bytesAt(bytes, 0, [0x4d, 0x4d, 0x00, 0x2a])) return "image/tiff";
  if (bytesAt(bytes, 0, [0x50, 0x4b, 0x03, 0x04])) return "application/zip";
  if (bytesAt(bytes, 0, [0x1f, 0x8b])) return "application/gzip";
  if (textAt(bytes, 0, "wOFF")) return "font/woff";
  if (textAt(bytes, 0, "wOF2")) return "font/woff2";
  if (textAt(bytes, 0, "OggS")) return "audio/ogg";
  if (textAt(bytes, 0, "ID3") || bytesAt(bytes, 0, [0xff, 0xfb])) return "audio/mpeg";
  if (bytesAt(bytes, 0, [0x1a, 0x45, 0xdf, 0xa3])) return "video/webm";
  return undefined;
}

// ---- Base64 --------------------------------------------------------------------------------

// The platform's own byte-array codec, where it has one.
interface NativeBase64 {
  toBase64?: (this: Uint8Array) => string;
}
interface NativeBase64Constructor {
  fromBase64?: (text: string) => Uint8Array;
}

const ENCODE_CHUNK = 24_576;
const BYTE_STRING_CHUNK = 4096;
const DECODE_CHUNK = 32_768;

function byteString(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += BYTE_STRING_CHUNK) {
    text += String.fromCharCode(...bytes.subarray(i, i + BYTE_STRING_CHUNK));
  }
  return text;
}

/** Chunked through `btoa`: each chunk a multiple of 3 bytes, so no padding inside. */
export function bytesToBase64Chunked(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += ENCODE_CHUNK) parts.push(btoa(byteString(bytes.subarray(i, i + ENCODE_CHUNK))));
  return parts.join("");
}

/** Chunked through `atob`: each chunk a multiple of 4 characters. */
export function base64ToBytesChunked(base64: string): Uint8Array {
  const padding = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
  const out = new Uint8Array(Math.max(0, (base64.length / 4) * 3 - padding));
  let at = 0;
  for (let i = 0; i < base64.length; i += DECODE_CHUNK) {
    const chunk = atob(base64.slice(i, i + DECODE_CHUNK));
    for (let j = 0; j < chunk.length; j++) out[at++] = chunk.charCodeAt(j);
  }
  return out;
}

export function bytesToBase64(bytes: Uint8Array): string {
  const native = (Uint8Array.prototype as NativeBase64).toBase64;
  return typeof native === "function" ? native.call(bytes) : bytesToBase64Chunked(bytes);
}

export function base64ToBytes(base64: string): Uint8Array {
  const native = (Uint8Array as NativeBase64Constructor).fromBase64;
  return typeof native === "function" ? native(base64) : base64ToBytesChunked(base64);
}

export function formatBase64(base64: string, urlSafe: boolean, wrap: boolean): string {
  let text = urlSafe ? base64.replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "") : base64;
  if (wrap && text.length > WRAP_COLUMNS) {
    const lines: string[] = [];
    for (let i = 0; i < text.length; i += WRAP_COLUMNS) lines.push(text.slice(i, i + WRAP_COLUMNS));
    text = lines.join("\n");
  }
  return text;
}

/** Standard padded Base64 from pasted text (white space, URL-safe letters, missing padding), or none. */
export function cleanBase64(text: string): string | undefined {
  let clean = text.replace(/[\s\u00a0]+/g, "");
  if (clean === "") return undefined;
  clean = clean.replace(/-/g, "+").replace(/_/g, "/");
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(clean)) return undefined;
  clean = clean.replace(/=+$/, "");
  if (clean.length % 4 === 1) return undefined;
  return clean.padEnd(Math.ceil(clean.length / 4) * 4, "=");
}

export interface ParsedBase64 {
  mime?: string;
  base64?: string;
  bytes?: Uint8Array;
}

const DATA_URL = /^data:/i;

function percentDecoded(text: string): string | undefined {
  try {
    return decodeURIComponent(text);
  } catch {
    return undefined;
  }
}

export function parseBase64Input(input: string): ParsedBase64 | undefined {
  const text = input.trim().replace(/^["'`]+/, "").replace(/["'`]+$/, "");
  if (!DATA_URL.test(text)) {
    const base64 = cleanBase64(text);
    return base64 === undefined ? undefined : { base64 };
  }
  const comma = text.indexOf(",");
  if (comma < 0) return undefined;
  const params = text.slice(5, comma).split(";").map((p) => p.trim());
  const data = text.slice(comma + 1);
  const first = (params[0] ?? "").toLowerCase();
  const mime = first === "" ? undefined : first;
  if (params.slice(1).some((p) => p.toLowerCase() === "base64")) {
    const base64 = cleanBase64(data);
    if (base64 === undefined) return undefined;
    return mime === undefined ? { base64 } : { mime, base64 };
  }
  const decoded = percentDecoded(data);
  if (decoded === undefined) return undefined;
  return { mime: mime ?? "text/plain", bytes: new TextEncoder().encode(decoded) };
}

const CONTROL_CHARACTERS = /[\u0000-\u0008\u000B\u000E-\u001F\u007F]/;

/** Readable text, or none when the bytes are not strict UTF-8 or hold control characters. */
export function decodeUtf8Strict(bytes: Uint8Array): string | undefined {
  let text: string;
  try {
    // The decoder removes a leading byte-order mark itself.
    text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return undefined;
  }
  return CONTROL_CHARACTERS.test(text) ? undefined : text;
}

export function looksLikeBase64(text: string): boolean {
  const trimmed = text.trim();
  if (/^data:[^,]*;base64,/i.test(trimmed)) return true;
  if (trimmed.length < 16) return false;
  const compact = trimmed.replace(/\s+/g, "");
  if (!/^[A-Za-z0-9+/_-]+={0,2}$/.test(compact)) return false;
  if (compact.length % 4 === 1) return false;
  return /[0-9+/=_-]/.test(compact) && /[a-z]/.test(compact) && /[A-Z]/.test(compact);
}

// ---- the engine's two directions -------------------------------------------------------------

export function encodeBase64Text(bytes: Uint8Array, mime: string, options: Base64Options): string {
  const base64 = bytesToBase64(bytes);
  if (options.format === "dataurl") return `data:${mime};base64,${formatBase64(base64, options.urlSafe, false)}`;
  return formatBase64(base64, options.urlSafe, options.wrap);
}

export const DECODE_TEXT_TOO_LONG = `This Base64 is over ${formatMegabytes(BASE64_DECODE_MAX)} of text, more than the web tool decodes at once. Try a shorter string.`;
export const INVALID_TYPED = "This isn't valid Base64. Check that you pasted the whole string, or choose Encode to turn your text into Base64.";
export const INVALID_IN_FILE = "This file doesn't contain valid Base64 text. To turn a file into Base64, choose Encode.";
export const UNDECODABLE = "This isn't valid Base64. Check that you pasted the whole string, then try again.";
export const DECODES_TO_NOTHING = "This Base64 decodes to nothing. Check that you pasted the whole string.";
export const NOT_TEXT = "This Base64 decodes to a file, not readable text. Choose File under Result to download it.";

const UNTYPED = "application/octet-stream";
const TEXT_BLOB_TYPE = "text/plain;charset=utf-8";

/** Typed text (no base name) or a file's text (its base name) back into text or a file. */
export function decodeBase64Input(text: string, base: string | undefined, decodeAs: Base64DecodeAs): ToolOutput {
  if (text.length > BASE64_DECODE_MAX) throw tooLargeError(DECODE_TEXT_TOO_LONG);
  const parsed = parseBase64Input(text);
  if (!parsed) throw new EngineError("invalid_file", base === undefined ? INVALID_TYPED : INVALID_IN_FILE);

  let bytes: Uint8Array;
  try {
    bytes = parsed.bytes ?? base64ToBytes(parsed.base64 ?? "");
  } catch {
    throw new EngineError("invalid_file", UNDECODABLE);
  }
  if (bytes.length === 0) throw new EngineError("invalid_file", DECODES_TO_NOTHING);

  const type = parsed.mime ?? sniffMime(bytes);
  const decoded = decodeUtf8Strict(bytes);
  const isText = decoded !== undefined;
  const binary = type !== undefined && !isTextMime(type);
  let asText: boolean;
  if (decodeAs === "file") asText = false;
  else if (decodeAs === "text") {
    if (!isText) throw new EngineError("invalid_file", NOT_TEXT);
    asText = true;
  } else asText = isText && !binary;

  const stem = base === undefined ? "decoded" : `${base}-decoded`;
  if (asText) return textResult(`${stem}.txt`, decoded!);

  const counted = type !== undefined && bareMime(type) !== UNTYPED ? type : undefined;
  const extension =
    (counted && extensionForMime(counted)) ?? (isText && (counted === undefined || isTextMime(counted)) ? "txt" : "bin");
  const blobType = counted ?? (isText ? TEXT_BLOB_TYPE : UNTYPED);
  return { name: `${stem}.${extension}`, blob: new Blob([bytes as BlobPart], { type: blobType }) };
}
