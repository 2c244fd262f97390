// QR codes: finding them in a photo or a camera frame, and reading what each one holds.

import { drawToCanvas, type DecodedImage } from "../imaging/image";
import { get2d, releaseCanvas, type Surface } from "../toolkit/canvas";
import { toolLoadError } from "../toolkit/errors";
import { vendorAssets } from "../imaging/vendor";
import { decodeScanImage, decodeScanImageWithin } from "../imaging/scan-decode";

// ---- payloads -----------------------------------------------------------------------------------

export type QrKind = "url" | "wifi" | "contact" | "email" | "phone" | "sms" | "geo" | "text";

export interface QrField {
  label: string;
  value: string;
  secret?: boolean;
}

export interface QrPayload {
  kind: QrKind;
  title: string;
  url?: string;
  raw: string;
  fields: QrField[];
}

export const QR_TITLES: Readonly<Record<QrKind, string>> = {
  url: "Link",
  wifi: "Wi-Fi network",
  contact: "Contact",
  email: "Email",
  phone: "Phone number",
  sms: "Text message",
  geo: "Location",
  text: "Text",
};

export const NO_QR = "No QR code found in this image.";

const payload = (kind: QrKind, raw: string, fields: QrField[], url?: string): QrPayload =>
  url === undefined ? { kind, title: QR_TITLES[kind], raw, fields } : { kind, title: QR_TITLES[kind], url, raw, fields };

/** A backslash before a backslash, semicolon, comma, colon or double quote is dropped. */
export function unescapeField(value: string): string {
  return value.replace(/\\([\\;,:"])/g, "$1");
}

/** The KEY:value fields of WIFI, MECARD and MATMSG codes, in order (keys upper-cased). */
export function splitKeyedFields(text: string): [string, string][] {
  const fields: string[] = [];
  let current = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (c === "\\" && i + 1 < text.length) {
      current += c + text[i + 1]!;
      i++;
    } else if (c === ";") {
      fields.push(current);
      current = "";
    } else {
      current += c;
    }
  }
  if (current !== "") fields.push(current);
  const keyed: [string, string][] = [];
  for (const field of fields) {
    const colon = field.indexOf(":");
    if (colon < 1) continue;
    keyed.push([field.slice(0, colon).toUpperCase(), unescapeField(field.slice(colon + 1))]);
  }
  return keyed;
}

const firstValue = (fields: readonly [string, string][], key: string): string | undefined =>
  fields.find(([k]) => k === key)?.[1];

export function parseVCardFields(text: string): QrField[] {
  const fields: QrField[] = [];
  const add = (label: string, value: string) => {
    const trimmed = value.trim();
    if (trimmed !== "") fields.push({ label, value: trimmed });
  };
  const lines = text.replace(/\r\n[ \t]/g, "").split(/\r?\n/);
  for (const line of lines) {
    const colon = line.indexOf(":");
    if (colon < 0) continue;
    const property = line.slice(0, colon).split(";")[0]!.toUpperCase();
    const value = line
      .slice(colon + 1)
      .replace(/\\n/gi, "\n")
      .replace(/\\([,;\\])/g, "$1");
    switch (property) {
      case "FN": {
        const at = fields.findIndex((f) => f.label === "Name");
        if (value.trim() !== "" && at >= 0) fields.splice(at, 1);
        add("Name", value);
        break;
      }
      case "N":
        if (!fields.some((f) => f.label === "Name")) {
          add("Name", value.split(";").filter((part) => part.trim() !== "").reverse().join(" "));
        }
        break;
      case "ORG":
        add("Organisation", value.replace(/;/g, ", "));
        break;
      case "TITLE":
        add("Title", value);
        break;
      case "TEL":
        add("Phone", value);
        break;
      case "EMAIL":
        add("Email", value);
        break;
      case "URL":
        add("Website", value);
        break;
      case "ADR":
        add("Address", value.split(";").filter((part) => part.trim() !== "").join(", "));
        break;
      case "NOTE":
        add("Note", value);
        break;
      default:
        break;
    }
  }
  return fields;
}

function wifiSecurity(type: string, written: string): string {
  if (type === "" || type === "NOPASS") return "None (open network)";
  if (type === "WEP") return "WEP";
  if (type.startsWith("WPA") || type === "SAE") return type.replaceAll("SAE", "WPA3");
  return written;
}

function parseWifi(raw: string, t: string): QrPayload {
  const keyed = splitKeyedFields(t.slice(5));
  const written = (firstValue(keyed, "T") ?? "").trim();
  const type = written.toUpperCase();
  const fields: QrField[] = [{ label: "Network name", value: firstValue(keyed, "S") ?? "" }];
  const password = firstValue(keyed, "P");
  if (password !== undefined && type !== "NOPASS") fields.push({ label: "Password", value: password, secret: true });
  fields.push({ label: "Security", value: wifiSecurity(type, written) });
  if ((firstValue(keyed, "H") ?? "").toLowerCase() === "true") fields.push({ label: "Hidden network", value: "Yes" });
  return payload("wifi", raw, fields);
}

const MECARD_LABELS: Readonly<Record<string, string>> = {
  N: "Name",
  TEL: "Phone",
  EMAIL: "Email",
  URL: "Website",
  ADR: "Address",
  ORG: "Organisation",
  NOTE: "Note",
};

function parseMecard(raw: string, t: string): QrPayload {
  const fields: QrField[] = [];
  for (const [key, value] of splitKeyedFields(t.slice(7))) {
    const label = Object.hasOwn(MECARD_LABELS, key) ? MECARD_LABELS[key] : undefined;
    if (!label) continue;
    const shown = (key === "N" ? value.split(",").reverse().join(" ") : value).trim();
    if (shown !== "") fields.push({ label, value: shown });
  }
  return payload("contact", raw, fields);
}

/** Percent-decoding that answers null for a malformed escape instead of throwing. */
function percentDecode(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

/** The decoded query parameters; null when one of them is malformed. */
function queryParameters(query: string): Map<string, string> | null {
  const parameters = new Map<string, string>();
  for (const pair of query.split("&")) {
    if (pair === "") continue;
    const eq = pair.indexOf("=");
    const key = percentDecode(eq < 0 ? pair : pair.slice(0, eq));
    const value = percentDecode(eq < 0 ? "" : pair.slice(eq + 1));
    if (key === null || value === null) return null;
    const name = key.toLowerCase();
    if (!parameters.has(name)) parameters.set(name, value);
  }
  return parameters;
}

function parseMailto(raw: string, t: string): QrPayload {
  const rest = t.slice(7);
  const question = rest.indexOf("?");
  const address = percentDecode(question < 0 ? rest : rest.slice(0, question));
  const parameters = queryParameters(question < 0 ? "" : rest.slice(question + 1));
  // A code whose escapes cannot be decoded is shown as the text it holds.
  if (address === null || parameters === null) return textPayload(raw);
  const fields: QrField[] = [{ label: "Email", value: address }];
  const subject = parameters.get("subject");
  const body = parameters.get("body");
  if (subject) fields.push({ label: "Subject", value: subject });
  if (body) fields.push({ label: "Message", value: body });
  return payload("email", raw, fields);
}

function parseMatmsg(raw: string, t: string): QrPayload {
  const keyed = splitKeyedFields(t.slice(7));
  const fields: QrField[] = [{ label: "Email", value: firstValue(keyed, "TO") ?? "" }];
  const subject = firstValue(keyed, "SUB");
  const body = firstValue(keyed, "BODY");
  if (subject) fields.push({ label: "Subject", value: subject });
  if (body) fields.push({ label: "Message", value: body });
  return payload("email", raw, fields);
}

function parseSms(raw: string, rest: string): QrPayload {
  const colon = rest.indexOf(":");
  const numberPart = colon < 0 ? rest : rest.slice(0, colon);
  const question = numberPart.indexOf("?");
  const number = question < 0 ? numberPart : numberPart.slice(0, question);
  let message = "";
  if (colon >= 0) message = rest.slice(colon + 1);
  else if (question >= 0) message = queryParameters(numberPart.slice(question + 1))?.get("body") ?? "";
  const fields: QrField[] = [{ label: "Phone", value: number }];
  if (message !== "") fields.push({ label: "Message", value: message });
  return payload("sms", raw, fields);
}

function parseGeo(raw: string, rest: string): QrPayload {
  const [first = "", second] = rest.split(/[,;?]/);
  return payload("geo", raw, [{ label: "Coordinates", value: second === undefined ? first : `${first}, ${second}` }]);
}

const textPayload = (raw: string): QrPayload => payload("text", raw, [{ label: "Text", value: raw }]);

const startsWith = (text: string, prefix: string): boolean => text.slice(0, prefix.length).toLowerCase() === prefix.toLowerCase();

export function parseQrPayload(raw: string): QrPayload {
  const t = raw.trim();
  if (/^https?:\/\/\S+$/i.test(t)) return payload("url", raw, [{ label: "Link", value: t }], t);
  if (/^www\.\S+\.\S+$/i.test(t)) return payload("url", raw, [{ label: "Link", value: t }], "https://" + t);
  if (startsWith(t, "WIFI:")) return parseWifi(raw, t);
  if (startsWith(t, "BEGIN:VCARD")) return payload("contact", raw, parseVCardFields(t));
  if (startsWith(t, "MECARD:")) return parseMecard(raw, t);
  if (startsWith(t, "mailto:")) return parseMailto(raw, t);
  if (startsWith(t, "MATMSG:")) return parseMatmsg(raw, t);
  if (startsWith(t, "tel:")) return payload("phone", raw, [{ label: "Phone", value: t.slice(4) }]);
  if (startsWith(t, "smsto:")) return parseSms(raw, t.slice(6));
  if (startsWith(t, "sms:")) return parseSms(raw, t.slice(4));
  if (startsWith(t, "geo:")) return parseGeo(raw, t.slice(4));
  return textPayload(raw);
}

/** The text saved for one code. */
export function qrPayloadText(p: QrPayload): string {
  if (p.kind === "url" || p.kind === "text") return p.raw;
  return [p.title, ...p.fields.map((f) => `${f.label}: ${f.value}`)].join("\n");
}

// ---- detectors ----------------------------------------------------------------------------------

export interface QrDetection {
  rawValue: string;
}

export interface QrDetector {
  detect(image: Surface): Promise<QrDetection[]>;
}

interface PlatformBarcodeDetector {
  new (options: { formats: string[] }): QrDetector;
  getSupportedFormats(): Promise<string[]>;
}

let nativeDetector: Promise<QrDetector | null> | undefined;
let zxingDetector: Promise<QrDetector> | undefined;

export function getNativeQrDetector(): Promise<QrDetector | null> {
  nativeDetector ??= (async () => {
    const Detector = (globalThis as { BarcodeDetector?: PlatformBarcodeDetector }).BarcodeDetector;
    if (!Detector) return null;
    try {
      const formats = await Detector.getSupportedFormats();
      return formats.includes("qr_code") ? new Detector({ formats: ["qr_code"] }) : null;
    } catch {
      return null;
    }
  })();
  return nativeDetector;
}

function pixelsOf(image: Surface): ImageData {
  return get2d(image, { willReadFrequently: true }).getImageData(0, 0, image.width, image.height);
}

export function loadZxingQrDetector(): Promise<QrDetector> {
  zxingDetector ??= (async () => {
    const zxing = await import("zxing-wasm/reader");
    // Without its location the library would fetch its module from elsewhere.
    await zxing.prepareZXingModule({
      overrides: {
        locateFile: (file: string, prefix: string) =>
          file.endsWith(".wasm") ? vendorAssets.zxingReaderWasm : prefix + file,
      },
      fireImmediately: true,
    });
    return {
      detect: async (image: Surface) => {
        const results = await zxing.readBarcodes(pixelsOf(image), {
          formats: ["QRCode", "MicroQRCode"],
          tryHarder: true,
          maxNumberOfSymbols: 255,
        });
        return results.filter((r) => r.isValid).map((r) => ({ rawValue: r.text }));
      },
    };
  })().catch((failure: unknown) => {
    zxingDetector = undefined;
    console.error("[engine] qr", failure);
    throw toolLoadError();
  });
  return zxingDetector;
}

const distinctTexts = (found: readonly QrDetection[]): string[] => [
  ...new Set(found.map((d) => d.rawValue).filter((text) => typeof text === "string" && text !== "")),
];

/** The distinct non-empty texts of the codes on the image, in detection order. */
export async function detectQrCodes(image: Surface, options: { fallback?: boolean } = {}): Promise<string[]> {
  const native = await getNativeQrDetector();
  if (!native) return distinctTexts(await (await loadZxingQrDetector()).detect(image));
  const texts = distinctTexts(await native.detect(image));
  if (texts.length > 0 || options.fallback === false) return texts;
  try {
    return distinctTexts(await (await loadZxingQrDetector()).detect(image));
  } catch {
    return texts;
  }
}

/** Luma stretched over the full range (sampled on every fourth pixel), in place. */
export function stretchContrast(data: Uint8ClampedArray): void {
  let low = 255;
  let high = 0;
  for (let i = 0; i < data.length; i += 16) {
    const y = 0.299 * data[i]! + 0.587 * data[i + 1]! + 0.114 * data[i + 2]!;
    if (y < low) low = y;
    if (y > high) high = y;
  }
  const factor = 255 / Math.max(1, high - low);
  for (let i = 0; i < data.length; i += 4) {
    const v = (0.299 * data[i]! + 0.587 * data[i + 1]! + 0.114 * data[i + 2]! - low) * factor;
    data[i] = data[i + 1] = data[i + 2] = v;
  }
}

export const QR_FIRST_SIDE = 1600;

/** Draws the photo at the given size on white and reads it; the last try stretches the contrast when that finds nothing. */
async function readAt(photo: DecodedImage, width: number, height: number, last: boolean): Promise<string[]> {
  const { canvas } = drawToCanvas(photo, { width, height, background: "#ffffff", readBack: true });
  try {
    const found = await detectQrCodes(canvas);
    if (found.length > 0 || !last) return found;
    const context = get2d(canvas, { willReadFrequently: true });
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
    stretchContrast(pixels.data);
    context.putImageData(pixels, 0, 0);
    return await detectQrCodes(canvas);
  } finally {
    releaseCanvas(canvas);
  }
}

/** The texts of every code in a photo: a quick try at 1600 px, then full size, then with more contrast. */
export async function readQrCodes(file: File): Promise<string[]> {
  // A large JPEG comes decoded straight to the first size; the full photo is decoded only when that finds nothing.
  const reduced = await decodeScanImageWithin(file, QR_FIRST_SIDE, file.name);
  if (reduced) {
    try {
      const found = await readAt(reduced, reduced.width, reduced.height, false);
      if (found.length > 0) return found;
    } finally {
      reduced.close();
    }
  }
  const photo = await decodeScanImage(file, file.name);
  try {
    const longer = Math.max(photo.width, photo.height);
    const scales = !reduced && longer > QR_FIRST_SIDE ? [QR_FIRST_SIDE / longer, 1] : [1];
    for (let i = 0; i < scales.length; i++) {
      const scale = scales[i]!;
      const found = await readAt(photo, Math.round(photo.width * scale), Math.round(photo.height * scale), i === scales.length - 1);
      if (found.length > 0) return found;
    }
    return [];
  } finally {
    photo.close();
  }
}
