// Base64 Encoder/Decoder: a chosen file or the typed text, encoded to Base64 or decoded from it.

import type { RunContext, ToolEngine, ToolOutput } from "../../toolkit/contract";
import { EngineError, throwIfAborted, tooLargeError } from "../../toolkit/errors";
import { baseName, suffixedName, textResult } from "../../toolkit/names";
import {
  BASE64_DECODE_MAX,
  BASE64_ENCODE_MAX,
  decodeBase64Input,
  decodeUtf8Strict,
  encodeBase64Text,
  formatMegabytes,
  normalizeBase64Options,
  sniffMime,
  type Base64Options,
} from "./base64";

export const encodeFileTooLarge = (name: string): string =>
  `${name} is over ${formatMegabytes(BASE64_ENCODE_MAX)}. Its Base64 text would be too long to copy or paste anywhere useful. Base64 suits images, icons and small documents.`;
export const decodeFileTooLarge = (name: string): string =>
  `${name} is over ${formatMegabytes(BASE64_DECODE_MAX)}, more Base64 than the web tool decodes at once.`;
export const notBase64Text = (name: string): string =>
  `${name} isn't Base64 text. To turn a file into Base64, choose Encode.`;
export const ENCODE_TEXT_TOO_LARGE = `This text is over ${formatMegabytes(BASE64_ENCODE_MAX)}, more than the web tool encodes at once.`;
export const EMPTY_TO_ENCODE = "Type or paste some text to encode.";
export const EMPTY_TO_DECODE = "Paste a Base64 string to decode.";

async function bytesOf(file: File, signal: AbortSignal): Promise<Uint8Array> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  throwIfAborted(signal);
  return bytes;
}

async function runOnFile(file: File, options: Base64Options, context: RunContext): Promise<ToolOutput> {
  if (options.mode === "encode") {
    if (file.size > BASE64_ENCODE_MAX) throw tooLargeError(encodeFileTooLarge(file.name));
    const bytes = await bytesOf(file, context.signal);
    context.onProgress(0.5);
    const mime = file.type || sniffMime(bytes) || "application/octet-stream";
    return textResult(suffixedName(file.name, "base64", "txt"), encodeBase64Text(bytes, mime, options));
  }
  if (file.size > BASE64_DECODE_MAX) throw tooLargeError(decodeFileTooLarge(file.name));
  const text = decodeUtf8Strict(await bytesOf(file, context.signal));
  if (text === undefined) throw new EngineError("invalid_file", notBase64Text(file.name));
  context.onProgress(0.5);
  return decodeBase64Input(text, baseName(file.name), options.decodeAs);
}

function runOnText(text: string, options: Base64Options): ToolOutput {
  if (text.trim() === "") {
    throw new EngineError("invalid_file", options.mode === "encode" ? EMPTY_TO_ENCODE : EMPTY_TO_DECODE);
  }
  if (options.mode === "decode") return decodeBase64Input(text, undefined, options.decodeAs);
  const bytes = new TextEncoder().encode(text);
  if (bytes.length > BASE64_ENCODE_MAX) throw tooLargeError(ENCODE_TEXT_TOO_LARGE);
  return textResult("base64.txt", encodeBase64Text(bytes, "text/plain;charset=utf-8", options));
}

const engine: ToolEngine = {
  async run(context) {
    const options = normalizeBase64Options(context.options);
    context.onProgress(0);
    const file = context.files[0];
    const output = file ? await runOnFile(file, options, context) : runOnText(context.text ?? "", options);
    throwIfAborted(context.signal);
    context.onProgress(1);
    return [output];
  },
};

export default engine;
