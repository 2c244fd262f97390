// What the standard security handler of a file says about its key, read from the bytes: the
// libraries ask for a password when they cannot derive the key, even when no password would do.
// DOM-free.

const STANDARD_FILTER = /\/Filter\s*\/Standard\b/g;
// The encryption dictionary is never inside an object stream, so its text is in the file as is.
const DICTIONARY_REACH = 4096;

function numberEntry(dictionary: string, key: string): number | undefined {
  const match = new RegExp(`/${key}\\s+(-?\\d+)(?![\\d.])`).exec(dictionary);
  return match ? Number(match[1]) : undefined;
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
    const version = numberEntry(dictionary, "V");
    const length = numberEntry(dictionary, "Length");
    if ((version === 2 || version === 3) && length !== undefined && (length % 8 !== 0 || length < 40 || length > 128)) return true;
  }
  return false;
}
