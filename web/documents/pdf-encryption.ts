// What the standard security handler of a file says about its key, read from the bytes: the
// libraries ask for a password when they cannot derive the key, even when no password would do.
// And the reading of its encryption dictionary that pdf-lib lacks. DOM-free.

import type { PDFContext, PDFParser } from "@cantoo/pdf-lib";
import type { PdfLib } from "./pdflib";

const STANDARD_FILTER = /\/Filter\s*\/Standard\b/g;
// The encryption dictionary is never inside an object stream, so its text is in the file as is.
const DICTIONARY_REACH = 4096;

/** The number an indirect object holds, from its last definition in the file's text. */
function indirectNumber(text: string, number: string, generation: string): number | undefined {
  const definition = new RegExp(`(?<!\\d)${number}\\s+${generation}\\s+obj\\s*(-?\\d+)\\s*endobj`, "g");
  const last = [...text.matchAll(definition)].at(-1);
  return last ? Number(last[1]) : undefined;
}

/** A number entry, written in place or as a reference; undefined when neither can be read. */
function numberEntry(text: string, dictionary: string, key: string): number | undefined {
  const match = new RegExp(`/${key}\\s+(?:(\\d+)\\s+(\\d+)\\s+R(?![\\w])|(-?\\d+)(?![\\d.]))`).exec(dictionary);
  if (!match) return undefined;
  return match[3] !== undefined ? Number(match[3]) : indirectNumber(text, match[1]!, match[2]!);
}

/**
 * Whether the file's RC4 encryption dictionary (V 2 or 3) names a key length outside 40 to 128
 * bits in whole bytes. Such a file cannot be decrypted as written, whatever the password; qpdf
 * reads it as a 128-bit key.
 */
export function hasImpossibleKeyLength(bytes: Uint8Array): boolean {
  const text = new TextDecoder("latin1").decode(bytes);
  for (const match of text.matchAll(STANDARD_FILTER)) {
    const at = match.index;
    const start = Math.max(text.lastIndexOf("obj", at), at - DICTIONARY_REACH, 0);
    const endobj = text.indexOf("endobj", at);
    const end = Math.min(endobj < 0 ? text.length : endobj, at + DICTIONARY_REACH);
    const dictionary = text.slice(start, end);
    const version = numberEntry(text, dictionary, "V");
    const length = numberEntry(text, dictionary, "Length");
    if ((version === 2 || version === 3) && length !== undefined && (length % 8 !== 0 || length < 40 || length > 128)) return true;
  }
  return false;
}

const resolved = new WeakSet<object>();

/**
 * Lets pdf-lib read an encryption dictionary whose numbers, names or flags are references to
 * objects holding them (as `/Length 92 0 R`): it reads those entries as written and fails on a
 * reference. Each parsed document gets them in place; encryption never changes such values.
 */
export function resolveEncryptionEntries(lib: PdfLib): void {
  const proto = lib.PDFParser.prototype;
  if (resolved.has(proto)) return;
  resolved.add(proto);
  const parseDocument = proto.parseDocument;
  proto.parseDocument = async function parseWithPlainEncryption(this: PDFParser): Promise<PDFContext> {
    const context = await parseDocument.call(this);
    const dictionary = context.lookup(context.trailerInfo.Encrypt);
    if (dictionary instanceof lib.PDFDict) {
      for (const [key, value] of dictionary.entries()) {
        if (!(value instanceof lib.PDFRef)) continue;
        const target = context.lookup(value);
        if (target instanceof lib.PDFNumber || target instanceof lib.PDFName || target instanceof lib.PDFBool) dictionary.set(key, target);
      }
    }
    return context;
  };
}
