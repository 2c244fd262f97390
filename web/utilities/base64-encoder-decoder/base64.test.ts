import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import engine, {
  decodeFileTooLarge,
  EMPTY_TO_DECODE,
  EMPTY_TO_ENCODE,
  ENCODE_TEXT_TOO_LARGE,
  encodeFileTooLarge,
  notBase64Text,
} from "./base64-encoder-decoder";
import {
  BASE64_DECODE_MAX,
  BASE64_ENCODE_MAX,
  base64ToBytesChunked,
  bytesToBase64Chunked,
  cleanBase64,
  DECODE_TEXT_TOO_LONG,
  DECODES_TO_NOTHING,
  decodeUtf8Strict,
  extensionForMime,
  INVALID_IN_FILE,
  INVALID_TYPED,
  looksLikeBase64,
  normalizeBase64Options,
  NOT_TEXT,
  sniffMime,
} from "./base64";
import type { ToolOptions, ToolOutput } from "../../toolkit/contract";
import { EngineError } from "../../toolkit/errors";

const DEFAULTS = { mode: "encode", format: "plain", urlSafe: false, wrap: false, decodeAs: "auto" };

function run(input: { text?: string; file?: File }, options: ToolOptions = {}): Promise<ToolOutput[]> {
  return engine.run({
    files: input.file ? [input.file] : [],
    text: input.text ?? "",
    options: { ...DEFAULTS, ...options },
    quality: 1,
    signal: new AbortController().signal,
    onProgress: () => undefined,
    onStage: () => undefined,
  });
}

async function one(input: { text?: string; file?: File }, options: ToolOptions = {}): Promise<ToolOutput> {
  const outputs = await run(input, options);
  expect(outputs).toHaveLength(1);
  return outputs[0]!;
}

async function failure(input: { text?: string; file?: File }, options: ToolOptions = {}): Promise<EngineError> {
  const error = await run(input, options).then(
    () => undefined,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(EngineError);
  return error as EngineError;
}

const bytesOf = async (output: ToolOutput) => new Uint8Array(await output.blob.arrayBuffer());
// Whole-buffer comparison: an element-wise deep equality of large arrays is slow on a busy machine.
const expectSameBytes = (actual: Uint8Array, expected: Uint8Array) =>
  expect(Buffer.from(actual).equals(Buffer.from(expected)), `${actual.length} bytes against ${expected.length}`).toBe(true);
const coreutils = (bytes: Uint8Array, ...args: string[]) =>
  execFileSync("base64", args, { input: Buffer.from(bytes) }).toString("latin1");
const basencUrl = (bytes: Uint8Array) =>
  execFileSync("basenc", ["--base64url", "-w0"], { input: Buffer.from(bytes) }).toString("latin1").replace(/=+$/, "");

/** Bytes 0..255 repeated, then a pseudo-random tail: every byte value, chunk edges crossed. */
function binary(length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  let seed = 7;
  for (let i = 0; i < length; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    bytes[i] = i < 512 ? i & 0xff : seed >>> 24;
  }
  return bytes;
}

const UTF8_TEXT = "ASCII é ß ü — € ✓ 漢字 😀 𝄞 end\n\ttabbed\r\n";

describe("Base64 encoding against coreutils", () => {
  const inputs: [string, Uint8Array][] = [
    ["empty", new Uint8Array(0)],
    ["one byte", Uint8Array.of(0xfb)],
    ["two bytes", Uint8Array.of(0xfb, 0xff)],
    ["every UTF-8 width", new TextEncoder().encode(UTF8_TEXT)],
    ["binary across three encoder chunks", binary(24_576 * 3 + 2)],
    ["binary across decoder chunks", binary(32_768 + 1)],
  ];

  it.each(inputs)("%s: plain, wrapped and URL-safe match, and decoding gives the bytes back", async (_, bytes) => {
    expect(bytesToBase64Chunked(bytes)).toBe(coreutils(bytes, "-w0"));
    expectSameBytes(base64ToBytesChunked(bytesToBase64Chunked(bytes)), bytes);
    if (bytes.length === 0) return;

    const file = new File([bytes as BlobPart], "input.bin");
    const plain = await one({ file });
    expect(plain.name).toBe("input-base64.txt");
    expect(plain.text).toBe(coreutils(bytes, "-w0"));
    // coreutils ends wrapped output with a line feed; ours has none at the end.
    expect((await one({ file }, { wrap: true })).text).toBe(coreutils(bytes, "-w76").replace(/\n$/, ""));
    expect((await one({ file }, { urlSafe: true })).text).toBe(basencUrl(bytes));

    for (const options of [{}, { wrap: true }, { urlSafe: true }, { urlSafe: true, wrap: true }, { format: "dataurl" }]) {
      const encoded = (await one({ file }, options)).text!;
      const back = await one({ text: encoded }, { mode: "decode", decodeAs: "file" });
      expectSameBytes(await bytesOf(back), bytes);
    }
  });

  it("typed text is encoded as UTF-8 and decodes to the same text", async () => {
    const encoded = await one({ text: UTF8_TEXT });
    expect(encoded.name).toBe("base64.txt");
    expect(encoded.text).toBe(coreutils(new TextEncoder().encode(UTF8_TEXT), "-w0"));
    const decoded = await one({ text: encoded.text! }, { mode: "decode" });
    expect(decoded).toMatchObject({ name: "decoded.txt", text: UTF8_TEXT });
  });

  it.each([
    ["abc", {}, "YWJj"],
    ["abc", { format: "dataurl" }, "data:text/plain;charset=utf-8;base64,YWJj"],
    ["a", { format: "dataurl", urlSafe: true }, "data:text/plain;charset=utf-8;base64,YQ"],
  ])("typed %j with %j gives %s", async (text, options, expected) => {
    expect((await one({ text }, options)).text).toBe(expected);
  });

  it("URL-safe uses - and _ without padding", async () => {
    const file = new File([Uint8Array.of(0xfb, 0xff)], "x.bin");
    expect((await one({ file }, { urlSafe: true })).text).toBe("-_8");
    expect((await one({ file })).text).toBe("+/8=");
  });

  it("wraps after every 76th character, never at the end, never a data URL", async () => {
    const hundred = new File([binary(75) as BlobPart], "x.bin"); // 100 Base64 characters
    const wrapped = (await one({ file: hundred }, { wrap: true })).text!;
    expect(wrapped.split("\n").map((l) => l.length)).toEqual([76, 24]);
    const exactly = new File([binary(57) as BlobPart], "x.bin"); // 76 characters
    expect((await one({ file: exactly }, { wrap: true })).text).not.toContain("\n");
    expect((await one({ file: hundred }, { wrap: true, format: "dataurl" })).text).not.toContain("\n");
  });

  it("a file's data URL names its type, else the sniffed type, else octet-stream", async () => {
    const png = Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0);
    const cases: [File, string][] = [
      [new File(["hi"], "a.css", { type: "text/css" }), "text/css"],
      [new File([png], "untyped"), "image/png"],
      [new File([Uint8Array.of(1, 2, 3)], "untyped"), "application/octet-stream"],
    ];
    for (const [file, mime] of cases) {
      expect((await one({ file }, { format: "dataurl" })).text).toMatch(new RegExp(`^data:${mime.replace("/", "\\/")};base64,`));
    }
  });
});

// Each signature padded with bytes that are not text, so only the type decides.
const SIGNATURES: [string, number[], string, string][] = [
  ["PNG", [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], "image/png", "png"],
  ["JPEG", [0xff, 0xd8, 0xff], "image/jpeg", "jpg"],
  ["GIF87a", [...Buffer.from("GIF87a")], "image/gif", "gif"],
  ["GIF89a", [...Buffer.from("GIF89a")], "image/gif", "gif"],
  ["WEBP", [...Buffer.from("RIFF\x10\0\0\0WEBP")], "image/webp", "webp"],
  ["WAVE", [...Buffer.from("RIFF\x10\0\0\0WAVE")], "audio/wav", "wav"],
  ["AVIF", [0, 0, 0, 0x1c, ...Buffer.from("ftypavif")], "image/avif", "avif"],
  ["AVIS", [0, 0, 0, 0x1c, ...Buffer.from("ftypavis")], "image/avif", "avif"],
  ["HEIC", [0, 0, 0, 0x18, ...Buffer.from("ftypheic")], "image/heic", "heic"],
  ["MIF1", [0, 0, 0, 0x18, ...Buffer.from("ftypmif1")], "image/heic", "heic"],
  ["MP4", [0, 0, 0, 0x18, ...Buffer.from("ftypisom")], "video/mp4", "mp4"],
  ["PDF", [...Buffer.from("%PDF-1.7")], "application/pdf", "pdf"],
  ["BMP", [...Buffer.from("BM")], "image/bmp", "bmp"],
  ["ICO", [0, 0, 1, 0], "image/x-icon", "ico"],
  ["TIFF II", [0x49, 0x49, 0x2a, 0], "image/tiff", "tif"],
  ["TIFF MM", [0x4d, 0x4d, 0, 0x2a], "image/tiff", "tif"],
  ["ZIP", [0x50, 0x4b, 0x03, 0x04], "application/zip", "zip"],
  ["GZIP", [0x1f, 0x8b], "application/gzip", "gz"],
  ["WOFF", [...Buffer.from("wOFF")], "font/woff", "woff"],
  ["WOFF2", [...Buffer.from("wOF2")], "font/woff2", "woff2"],
  ["OGG", [...Buffer.from("OggS")], "audio/ogg", "ogg"],
  ["MP3 ID3", [...Buffer.from("ID3")], "audio/mpeg", "mp3"],
  ["MP3 frame", [0xff, 0xfb], "audio/mpeg", "mp3"],
  ["WEBM", [0x1a, 0x45, 0xdf, 0xa3], "video/webm", "webm"],
];

describe("decoding", () => {
  it.each(SIGNATURES)("%s is sniffed, named and kept byte for byte, plain and as a data URL", async (_, head, mime, ext) => {
    const bytes = Uint8Array.from([...head, 0x00, 0xfe, 0x80, 0x01, 0x02]);
    expect(sniffMime(bytes)).toBe(mime);
    const base64 = Buffer.from(bytes).toString("base64");
    for (const text of [base64, `data:${mime};base64,${base64}`]) {
      const output = await one({ text }, { mode: "decode" });
      expect(output.name).toBe(`decoded.${ext}`);
      expect(output.blob.type).toBe(mime);
      expect(output.text).toBeUndefined();
      expect(await bytesOf(output)).toEqual(bytes);
    }
  });

  it("sniffs nothing in unknown or too short bytes", () => {
    for (const bytes of [Uint8Array.of(1, 2, 3), Uint8Array.of(0x89, 0x50), Uint8Array.of(0, 0, 0, 0, 0x66, 0x74, 0x79, 0x70)]) {
      expect(sniffMime(bytes)).toBeUndefined();
    }
  });

  const b64 = (text: string) => Buffer.from(text).toString("base64");
  const table: [string, string, ToolOptions, Partial<ToolOutput> & { type?: string }][] = [
    ["text, auto", "YWJj", {}, { name: "decoded.txt", text: "abc" }],
    ["text, as a file", "YWJj", { decodeAs: "file" }, { name: "decoded.txt", type: "text/plain;charset=utf-8" }],
    ["JSON data URL", `data:application/json;base64,${b64('{"a":1}')}`, {}, { name: "decoded.txt", text: '{"a":1}' }],
    ["JSON data URL as a file", `data:application/json;base64,${b64("{}")}`, { decodeAs: "file" }, { name: "decoded.json", type: "application/json" }],
    // An untyped data URL of text bytes is binary by its type (step 4), so auto gives a file;
    // octet-stream does not count as a type, so that file is named and typed as text.
    ["octet-stream data URL of text", `data:application/octet-stream;base64,${b64("hello")}`, {}, { name: "decoded.txt", type: "text/plain;charset=utf-8" }],
    ["percent-encoded data URL", "data:,Hello%20World", {}, { name: "decoded.txt", text: "Hello World" }],
    ["HTML data URL", "data:text/html,%3Cb%3Ehi%3C%2Fb%3E", { decodeAs: "file" }, { name: "decoded.html", type: "text/html" }],
    ["data URL in any case, type lower-cased", `DATA:Text/CSV;BASE64,${b64("a,b")}`, { decodeAs: "file" }, { name: "decoded.csv", type: "text/csv" }],
    ["binary bytes without a type", Buffer.from([0, 1, 2, 0xff]).toString("base64"), {}, { name: "decoded.bin", type: "application/octet-stream" }],
    ["quoted, wrapped, URL-safe", `"${b64("??>>??>>").replace(/\+/g, "-").replace(/\//g, "_").replace(/(.{4})/g, "$1\n ")}"`, {}, { text: "??>>??>>" }],
    ["back-quoted, unpadded", "`YQ`", {}, { text: "a" }],
    ["no-break spaces", "YW\u00a0Jj", {}, { text: "abc" }],
    ["a leading byte-order mark is dropped", b64("\ufeffabc"), {}, { text: "abc" }],
  ];

  it.each(table)("%s", async (_, text, options, expected) => {
    const output = await one({ text }, { mode: "decode", ...options });
    const { type, ...rest } = expected;
    expect(output).toMatchObject(rest);
    if (type !== undefined) expect(output.blob.type).toBe(type);
    if (expected.text === undefined) expect(output.text).toBeUndefined();
  });

  it("SVG as a data URL stays a file under auto (an image type), text under text", async () => {
    const text = `data:image/svg+xml;base64,${b64("<svg/>")}`;
    expect((await one({ text }, { mode: "decode" })).name).toBe("decoded.svg");
    expect((await one({ text }, { mode: "decode", decodeAs: "text" })).text).toBe("<svg/>");
  });

  it("a decoded PNG asked for as text fails with the Choose File sentence", async () => {
    const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0]).toString("base64");
    expect((await failure({ text: png }, { mode: "decode", decodeAs: "text" })).userMessage).toBe(NOT_TEXT);
  });

  it.each([
    ["five characters", "YWJjZ", INVALID_TYPED],
    ["letters outside the alphabet", "YWJj!", INVALID_TYPED],
    ["three padding characters", "YQ===", INVALID_TYPED],
    ["padding inside", "YQ==YQ==", INVALID_TYPED],
    ["a Base64 data URL with nothing", "data:text/plain;base64,", INVALID_TYPED],
    ["a broken percent escape", "data:,%E0%A4%A", INVALID_TYPED],
    ["a data URL without a comma", "data:text/plain;base64", INVALID_TYPED],
    ["only padding", "==", DECODES_TO_NOTHING],
    ["an empty text data URL", "data:text/plain,", DECODES_TO_NOTHING],
  ])("%s fails with its sentence", async (_, text, message) => {
    const error = await failure({ text }, { mode: "decode" });
    expect([error.code, error.userMessage]).toEqual(["invalid_file", message]);
  });

  it("a file is decoded from its text and named after it", async () => {
    const pdf = Buffer.from("%PDF-1.4\n%\xe2\xe3\n", "latin1");
    const file = new File([pdf.toString("base64") + "\n"], "scan.b64.txt", { type: "text/plain" });
    const output = await one({ file }, { mode: "decode" });
    expect(output.name).toBe("scan.b64-decoded.pdf");
    expect(Buffer.from(await bytesOf(output))).toEqual(pdf);
  });

  it.each([
    ["UTF-16 text", Buffer.from("\ufeffYWJj", "utf16le"), notBase64Text("u16.txt")],
    ["text that is not Base64", Buffer.from("hello there!"), INVALID_IN_FILE],
  ])("a file of %s fails", async (_, bytes, message) => {
    const error = await failure({ file: new File([bytes], "u16.txt") }, { mode: "decode" });
    expect([error.code, error.userMessage]).toEqual(["invalid_file", message]);
  });
});

describe("limits and empty input", () => {
  it("encodes a file of exactly 10 MiB; one byte more fails", async () => {
    const limit = new File([new Uint8Array(BASE64_ENCODE_MAX)], "big.bin");
    expect((await one({ file: limit })).text).toHaveLength(Math.ceil(BASE64_ENCODE_MAX / 3) * 4);
    const over = new File([new Uint8Array(BASE64_ENCODE_MAX + 1)], "big.bin");
    const error = await failure({ file: over });
    expect([error.code, error.userMessage]).toEqual(["too_large", encodeFileTooLarge("big.bin")]);
    expect(error.userMessage).toBe(
      "big.bin is over 10 MB. Its Base64 text would be too long to copy or paste anywhere useful. Base64 suits images, icons and small documents.",
    );
  });

  it("refuses a file over 30 MiB to decode, typed text over 10 MiB to encode and Base64 over 30 MiB characters", async () => {
    const big = new File([new Uint8Array(BASE64_DECODE_MAX + 1)], "huge.txt");
    expect((await failure({ file: big }, { mode: "decode" })).userMessage).toBe(decodeFileTooLarge("huge.txt"));
    expect(decodeFileTooLarge("huge.txt")).toBe("huge.txt is over 30 MB, more Base64 than the web tool decodes at once.");
    const text = "é".repeat(BASE64_ENCODE_MAX / 2 + 1);
    expect((await failure({ text })).userMessage).toBe(ENCODE_TEXT_TOO_LARGE);
    expect(ENCODE_TEXT_TOO_LARGE).toBe("This text is over 10 MB, more than the web tool encodes at once.");
    const long = "A".repeat(BASE64_DECODE_MAX + 1);
    const error = await failure({ text: long }, { mode: "decode" });
    expect([error.code, error.userMessage]).toEqual(["too_large", DECODE_TEXT_TOO_LONG]);
    expect(DECODE_TEXT_TOO_LONG).toBe("This Base64 is over 30 MB of text, more than the web tool decodes at once. Try a shorter string.");
  });

  it.each([
    ["encode", EMPTY_TO_ENCODE],
    ["decode", EMPTY_TO_DECODE],
  ])("blank typed text to %s fails", async (mode, message) => {
    const error = await failure({ text: " \n\t " }, { mode });
    expect([error.code, error.userMessage]).toEqual(["invalid_file", message]);
  });
});

describe("helpers", () => {
  it.each([
    ["Zm9vYmFy", "Zm9vYmFy"],
    ["Zm9vYg", "Zm9vYg=="],
    ["Zm9vYmE=", "Zm9vYmE="],
    [" Zm9v\r\nYmE ", "Zm9vYmE="],
    ["-_8", "+/8="],
    ["", undefined],
    ["Zm9vY", undefined],
    ["Zm9v*", undefined],
  ])("cleanBase64(%j) = %j", (text, expected) => {
    expect(cleanBase64(text)).toBe(expected);
  });

  it.each([
    ["aBcDeFgHiJkLmNoPqRsTuVw1", true],
    ["aBcDeFgHiJkLmNoPqRsTuVw1x", false],
    ["aBcDeFgHiJkLmNoPqRsTuVwX", false],
    ["This is a plain sentence without numbers", false],
    ["Hello, World. Ok1", false],
    ["data:image/png;BASE64,iVBO", true],
    ["abcD1", false],
    ["  YWJj ZGVm Z2hp amts bW5v  ", true],
  ])("looksLikeBase64(%j) = %s", (text, expected) => {
    expect(looksLikeBase64(text)).toBe(expected);
  });

  it("normalises options to their sets", () => {
    expect(normalizeBase64Options({ mode: "x", format: "y", urlSafe: "true", wrap: 1, decodeAs: "z" })).toEqual(DEFAULTS);
    expect(normalizeBase64Options({ mode: "decode", format: "dataurl", urlSafe: true, wrap: true, decodeAs: "file" })).toEqual({
      mode: "decode",
      format: "dataurl",
      urlSafe: true,
      wrap: true,
      decodeAs: "file",
    });
  });

  it("looks up extensions without parameters, in any case", () => {
    expect(extensionForMime(" Image/PNG ; x=1")).toBe("png");
    expect(extensionForMime("application/vnd.openxmlformats-officedocument.presentationml.presentation")).toBe("pptx");
    expect(extensionForMime("application/x-unknown")).toBeUndefined();
  });

  it.each([
    ["tab, line feed, form feed and carriage return", "a\tb\nc\fd\re", "a\tb\nc\fd\re"],
    ["a null", "a\u0000b", undefined],
    ["a vertical tab", "a\u000bb", undefined],
    ["a delete", "a\u007fb", undefined],
  ])("decodeUtf8Strict with %s", (_, text, expected) => {
    expect(decodeUtf8Strict(new TextEncoder().encode(text))).toBe(expected);
  });

  it("decodeUtf8Strict refuses invalid sequences", () => {
    expect(decodeUtf8Strict(Uint8Array.of(0x61, 0xc3))).toBeUndefined();
    expect(decodeUtf8Strict(Uint8Array.of(0xed, 0xa0, 0x80))).toBeUndefined();
  });
});
