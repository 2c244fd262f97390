// Compress image: levels and size limits, JPEG qualities calibrated against reference sizes, and
// one compression queue that the editor's previews and the runs share.

import { formatBytes } from "../../toolkit/format";
import type { ToolEngine, ToolOptions, ToolOutput } from "../../toolkit/contract";
import { runBatch } from "../../toolkit/batch";
import { createCanvas, get2d, MAX_CANVAS_PIXELS, releaseCanvas } from "../../toolkit/canvas";
import { decodeHeicPixels, isHeifFile } from "../../imaging/conversion-heic";
import { cancelledError, throwIfAborted } from "../../toolkit/errors";
import { imagingClient, openPicture, openPixels, type Picture } from "../../imaging/imaging-client";
import type { BaseOptions } from "../../imaging/imaging-session";
import { suffixedName } from "../../toolkit/names";
import { encodeAs, formatOfFile, JPEG_FORMAT, PNG_FORMAT, WEBP_FORMAT, type ImageFormat } from "../image-tools-common";

export type CompressMode = "level" | "target";
export type CompressFormat = "keep" | "jpg" | "webp";
export type Level = 0 | 1 | 2;

export interface CompressOptions {
  mode: CompressMode;
  level: Level;
  targetKB: number;
  format: CompressFormat;
}

export const COMPRESS_DEFAULTS: Readonly<CompressOptions> = { mode: "level", level: 1, targetKB: 500, format: "keep" };
export const MIN_TARGET_KB = 10;
export const MAX_TARGET_KB = 51200;

export const LEVEL_NAMES: Readonly<Record<Level, string>> = { 0: "Full", 1: "Balanced", 2: "Small" };
export const LEVEL_QUALITY: Readonly<Record<Level, number>> = { 0: 0.85, 1: 0.72, 2: 0.55 };
export const PNG_LEVEL_SCALE: Readonly<Record<Level, number>> = { 0: 1, 1: 0.75, 2: 0.5 };
export const PNG_LEVEL_MIN_SCALE: Readonly<Record<Level, number>> = { 0: 1, 1: 0.35, 2: 0.2 };
export const TARGET_LOW_QUALITY = 0.3;
export const TARGET_HIGH_QUALITY = 0.92;
const BISECTION_STEPS = 6;
const TARGET_ROUNDS = 10;
const SMALLEST_SIDE = 16;
export const SIZE_PRESETS_KB: readonly number[] = [100, 200, 500, 1024, 2048];

export function normalizeCompress(options: ToolOptions | Partial<CompressOptions> | undefined): CompressOptions {
  const o = (options ?? {}) as Record<string, unknown>;
  const raw = Number(o.targetKB);
  const targetKB =
    Number.isFinite(raw) && raw !== 0 ? Math.min(MAX_TARGET_KB, Math.max(MIN_TARGET_KB, Math.round(raw))) : COMPRESS_DEFAULTS.targetKB;
  return {
    mode: o.mode === "target" ? "target" : "level",
    level: o.level === 0 || o.level === 1 || o.level === 2 ? o.level : 1,
    targetKB,
    format: o.format === "jpg" || o.format === "webp" ? o.format : "keep",
  };
}

export function outputFormat(file: Pick<File, "name" | "type">, options: CompressOptions): ImageFormat {
  if (options.format === "jpg") return JPEG_FORMAT;
  if (options.format === "webp") return WEBP_FORMAT;
  return formatOfFile(file);
}

export function keptNote(level: Level): string {
  if (level === 2) {
    return "Already well compressed: Even Small can't make it smaller, so you get your original file, unchanged. Try another format to go smaller.";
  }
  return `Already well compressed: ${LEVEL_NAMES[level]} can't make it smaller, so you get your original file, unchanged. Try Small, or another format, to go smaller.`;
}

/** A size limit as the texts write it: "2 MB" for whole multiples of 1024 KB, else "1500 KB". */
export function limitText(targetKB: number): string {
  return targetKB % 1024 === 0 ? `${targetKB / 1024} MB` : `${targetKB} KB`;
}

/** The run's word on a file whose smallest result is still above the size limit. */
export function unmetTargetNote(misses: readonly { name: string; size: number }[], targetKB: number): string {
  return misses
    .map(({ name, size }) => `${name} can't get under ${limitText(targetKB)}: its smallest version, ${formatBytes(size)}, was saved.`)
    .join(" ");
}

// ---- the searches, over any encoder ------------------------------------------------------------

export interface Attempt {
  blob: Blob;
  width: number;
  height: number;
}

export type EncodeAt = (quality: number) => Promise<Attempt>;

export interface QualitySearch {
  fit: Attempt | null;
  smallest: Attempt;
}

/** The best quality from lo to hi whose result fits the budget (bisected), and the attempt at lo. */
export async function searchQuality(encode: EncodeAt, budget: number, lo: number, hi: number): Promise<QualitySearch> {
  const high = await encode(hi);
  if (high.blob.size <= budget) return { fit: high, smallest: high };
  const low = await encode(lo);
  if (low.blob.size > budget) return { fit: null, smallest: low };
  let fit = low;
  let a = lo;
  let b = hi;
  for (let step = 0; step < BISECTION_STEPS; step++) {
    const middle = (a + b) / 2;
    const attempt = await encode(middle);
    if (attempt.blob.size <= budget) {
      fit = attempt;
      a = middle;
    } else {
      b = middle;
    }
  }
  return { fit, smallest: low };
}

/** An encoding at a pixel scale of the base surface and a quality (ignored for PNG). */
export type AttemptAt = (scale: number, quality: number) => Promise<Attempt>;

export interface SearchBase {
  width: number;
  height: number;
  lossy: boolean;
}

export type TargetOutcome = { attempt: Attempt; metTarget: boolean };

/** Size-limit mode: quality search (lossy) or one encoding (PNG) per round, shrinking the scale. */
export async function searchTarget(attemptAt: AttemptAt, base: SearchBase, budget: number): Promise<TargetOutcome> {
  let scale = 1;
  let smallest: Attempt | undefined;
  for (let round = 0; round < TARGET_ROUNDS; round++) {
    let fit: Attempt | null;
    let roundSmallest: Attempt;
    if (base.lossy) {
      ({ fit, smallest: roundSmallest } = await searchQuality(
        (q) => attemptAt(scale, q),
        budget,
        TARGET_LOW_QUALITY,
        TARGET_HIGH_QUALITY,
      ));
    } else {
      roundSmallest = await attemptAt(scale, TARGET_HIGH_QUALITY);
      fit = roundSmallest.blob.size <= budget ? roundSmallest : null;
    }
    if (fit) return { attempt: fit, metTarget: true };
    if (!smallest || roundSmallest.blob.size < smallest.blob.size) smallest = roundSmallest;
    const next = scale * Math.min(0.9, 0.95 * Math.sqrt(budget / roundSmallest.blob.size));
    if (base.width * next < SMALLEST_SIDE || base.height * next < SMALLEST_SIDE) break;
    scale = next;
  }
  return { attempt: smallest!, metTarget: false };
}

/** Level mode: the level's attempt, searched smaller in the file's own format; null keeps the file. */
export async function searchLevel(
  attemptAt: AttemptAt,
  base: SearchBase,
  level: Level,
  quality: number,
  sameFormat: boolean,
  fileSize: number,
): Promise<Attempt | null> {
  let attempt = await attemptAt(base.lossy ? 1 : PNG_LEVEL_SCALE[level], quality);
  if (!sameFormat || attempt.blob.size < fileSize) return attempt;
  if (base.lossy) {
    const { fit } = await searchQuality((q) => attemptAt(1, q), fileSize - 1, Math.min(TARGET_LOW_QUALITY, quality), quality);
    if (fit) attempt = fit;
  } else {
    const least = PNG_LEVEL_MIN_SCALE[level] - 0.000001;
    for (
      let scale = PNG_LEVEL_SCALE[level] * 0.8;
      attempt.blob.size >= fileSize && scale >= least && base.width * scale >= SMALLEST_SIDE && base.height * scale >= SMALLEST_SIDE;
      scale *= 0.8
    ) {
      attempt = await attemptAt(scale, quality);
    }
  }
  return attempt.blob.size < fileSize ? attempt : null;
}

// ---- calibration ------------------------------------------------------------------------------

const calibrations = new Map<number, Promise<number>>();

/**
 * The web view's JPEG quality that writes like the reference encoder at `quality`, found in the
 * imaging worker: a first canvas on the page costs it a third of a second. A failed answer (a
 * cancelled run's worker) is not kept.
 */
export function calibrateJpegQuality(quality: number): Promise<number> {
  const key = Math.round(quality * 1000);
  let known = calibrations.get(key);
  if (!known) {
    known = imagingClient()
      .call<number>({ op: "calibrate-jpeg", quality })
      .catch(() => {
        calibrations.delete(key);
        return quality;
      });
    calibrations.set(key, known);
  }
  return known;
}

// ---- encoder settings ---------------------------------------------------------------------------

/**
 * Attempts keyed by scale and encoder setting, for one job: an attempt whose setting an earlier
 * one at the same scale had returns that one instead of encoding the picture again.
 */
export function reuseAttempts(encode: AttemptAt, settingOf: (quality: number) => Promise<string>, check: () => void = () => {}): AttemptAt {
  const made = new Map<string, Attempt>();
  return async (scale, quality) => {
    check();
    const key = `${scale}|${await settingOf(quality)}`;
    const known = made.get(key);
    if (known) return known;
    const attempt = await encode(scale, quality);
    made.set(key, attempt);
    return attempt;
  };
}

const PROBE_SIDE = 16;
const jpegSettings = new Map<number, Promise<string>>();

/**
 * What the web view's JPEG encoder does at a quality, read from a 16 x 16 probe: its file carries
 * the quantisation tables and the sampling, so equal probe files mean the encoder writes any
 * picture the same at both qualities (it rounds qualities to its own steps, and the last steps
 * of a bisection often fall on one). Without a probe the quality itself is the setting.
 */
export function jpegSetting(quality: number): Promise<string> {
  let known = jpegSettings.get(quality);
  if (!known) {
    known = (async () => {
      try {
        const pixels = new Uint8ClampedArray(PROBE_SIDE * PROBE_SIDE * 4);
        for (let i = 0; i < pixels.length; i += 4) {
          const p = i / 4;
          pixels.set([(p * 37) & 255, (p * 11 + 90) & 255, 255 - ((p * 23) & 255), 255], i);
        }
        const probe = new ImageData(pixels, PROBE_SIDE, PROBE_SIDE);
        return `jpeg:${typeof document === "undefined" ? await probeBlob(probe, quality) : probeDataUrl(probe, quality)}`;
      } catch {
        return `q:${quality}`;
      }
    })();
    jpegSettings.set(quality, known);
  }
  return known;
}

/** The probe's file read from a blob, where there is no page (workers). */
async function probeBlob(probe: ImageData, quality: number): Promise<string> {
  const surface = createCanvas(probe.width, probe.height);
  try {
    get2d(surface).putImageData(probe, 0, 0);
    const bytes = new Uint8Array(await (await encodeAs(surface, JPEG_FORMAT, quality)).arrayBuffer());
    return String.fromCharCode(...bytes);
  } finally {
    releaseCanvas(surface);
  }
}

/**
 * On the page the probe's file comes from a canvas element's data URL, the same encoder without
 * a round trip to the web view's blob store for every new quality. Anything but a JPEG (an
 * encoder that fell back to PNG) is no setting.
 */
function probeDataUrl(probe: ImageData, quality: number): string {
  const canvas = document.createElement("canvas");
  try {
    canvas.width = probe.width;
    canvas.height = probe.height;
    get2d(canvas).putImageData(probe, 0, 0);
    const url = canvas.toDataURL(JPEG_FORMAT.mime, quality);
    const prefix = `data:${JPEG_FORMAT.mime};base64,`;
    if (!url.startsWith(prefix)) throw new Error("no JPEG probe");
    return atob(url.slice(prefix.length));
  } finally {
    releaseCanvas(canvas);
  }
}

// ---- one file -----------------------------------------------------------------------------------

export interface CompressResult {
  blob: Blob;
  format: ImageFormat;
  width: number;
  height: number;
  scaled: boolean;
  kept: boolean;
  metTarget?: boolean;
}

// HEIC/HEIF photos: this web view cannot decode them itself, so the HEIF worker does, once, and
// its pixels move on to the imaging worker.
async function openAny(file: File, base: BaseOptions): Promise<{ picture: Picture; heif: boolean; scaled: boolean }> {
  if (!(await isHeifFile(file))) return { picture: await openPicture(file, file.name, { base }), heif: false, scaled: false };
  const { rgba, width, height, scaled } = await decodeHeicPixels(file, { maxPixels: MAX_CANVAS_PIXELS });
  return { picture: await openPixels(rgba, width, height, { base }), heif: true, scaled };
}

/** `check` throws cancelled once the job has been abandoned. */
export async function compressOnce(file: File, options: CompressOptions, check: () => void): Promise<CompressResult> {
  const own = formatOfFile(file);
  const format = outputFormat(file, options);
  const background = format === JPEG_FORMAT ? "#ffffff" : undefined;
  // Every attempt encodes the base surface or a resized copy of it; on the GPU each would first
  // copy it back. The picture is drawn onto it in the worker and let go there.
  const { picture, heif, scaled: scaledAtDecode } = await openAny(file, background ? { background, readBack: true } : { readBack: true });
  // A HEIC photo is never "its own format" as JPEG: the JPEG is the result even when larger.
  const sameFormat = format === own && !heif;
  const W = picture.width;
  const H = picture.height;
  const { width: w, height: h } = picture.opened.drawn ?? { width: W, height: H };
  try {
    const settingOf =
      format === PNG_FORMAT ? async () => "" : format === JPEG_FORMAT ? jpegSetting : async (quality: number) => String(quality);
    const encodeAttempt: AttemptAt = async (scale, quality) => {
      if (scale >= 0.999) {
        const { blob } = await picture.piece({ kind: "as-is", mime: format.mime, quality });
        return { blob, width: w, height: h };
      }
      const width = Math.max(1, Math.round(w * scale));
      const height = Math.max(1, Math.round(h * scale));
      check();
      const { blob } = await picture.piece({ kind: "resize", width, height, background: background ?? null, mime: format.mime, quality });
      return { blob, width, height };
    };
    // The level search starts where the level's attempt ended, and a bisection step the encoder
    // writes like an earlier one reuses it: no attempt is made twice.
    const attemptAt = reuseAttempts(encodeAttempt, settingOf, check);
    const searchBase: SearchBase = { width: w, height: h, lossy: format !== PNG_FORMAT };
    const result = (attempt: Attempt, metTarget?: boolean): CompressResult => ({
      blob: attempt.blob,
      format,
      width: attempt.width,
      height: attempt.height,
      scaled: scaledAtDecode || attempt.width < W || attempt.height < H,
      kept: false,
      ...(metTarget === undefined ? {} : { metTarget }),
    });
    if (options.mode === "target") {
      const outcome = await searchTarget(attemptAt, searchBase, options.targetKB * 1024);
      return result(outcome.attempt, outcome.metTarget);
    }
    const levelQuality = LEVEL_QUALITY[options.level];
    const quality = format === JPEG_FORMAT ? await calibrateJpegQuality(levelQuality) : levelQuality;
    const attempt = await searchLevel(attemptAt, searchBase, options.level, quality, sameFormat, file.size);
    if (attempt) return result(attempt);
    return { blob: file, format: own, width: W, height: H, scaled: false, kept: true };
  } finally {
    await picture.close();
  }
}

// ---- the memo and the one queue -----------------------------------------------------------------

type Job = (file: File, options: CompressOptions, check: () => void) => Promise<CompressResult>;

interface Entry {
  file: File;
  key: string;
  options: CompressOptions;
  waiters: number;
  done: Promise<CompressResult>;
  settle: { resolve: (r: CompressResult) => void; reject: (e: unknown) => void };
  settled: boolean;
}

const breathe = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/** A memo per file object (latest options only) in front of one queue that runs a job at a time. */
export function createCompressor(job: Job): (file: File, options: ToolOptions | CompressOptions, signal?: AbortSignal) => Promise<CompressResult> {
  const memo = new WeakMap<File, Entry>();
  const queue: Entry[] = [];
  let running = false;

  const current = (entry: Entry) => memo.get(entry.file) === entry;
  const finish = (entry: Entry, outcome: { result?: CompressResult; error?: unknown }) => {
    entry.settled = true;
    if (outcome.error !== undefined) {
      if (current(entry)) memo.delete(entry.file);
      entry.settle.reject(outcome.error);
    } else {
      entry.settle.resolve(outcome.result!);
    }
  };

  const runQueue = async () => {
    running = true;
    try {
      for (let entry = queue.shift(); entry; entry = queue.shift()) {
        if (entry.waiters === 0) {
          if (current(entry)) memo.delete(entry.file);
          finish(entry, { error: cancelledError() });
        } else {
          const target = entry;
          const check = () => {
            if (target.waiters === 0 && !current(target)) throw cancelledError();
          };
          try {
            finish(entry, { result: await job(entry.file, entry.options, check) });
          } catch (failure) {
            finish(entry, { error: failure });
          }
        }
        await breathe();
      }
    } finally {
      running = false;
    }
  };

  return (file, rawOptions, signal) => {
    const options = normalizeCompress(rawOptions);
    const key = JSON.stringify(options);
    let entry = memo.get(file);
    if (!entry || entry.key !== key) {
      let settle!: Entry["settle"];
      const done = new Promise<CompressResult>((resolve, reject) => (settle = { resolve, reject }));
      done.catch(() => undefined);
      entry = { file, key, options, waiters: 0, done, settle, settled: false };
      memo.set(file, entry);
      queue.push(entry);
    }
    const waiting = entry;
    if (signal?.aborted) return Promise.reject(cancelledError());
    waiting.waiters++;
    if (!running) void runQueue();
    return new Promise<CompressResult>((resolve, reject) => {
      let left = false;
      const leave = () => {
        if (left) return;
        left = true;
        waiting.waiters--;
        signal?.removeEventListener("abort", onAbort);
      };
      const onAbort = () => {
        leave();
        reject(cancelledError());
      };
      signal?.addEventListener("abort", onAbort);
      waiting.done.then(
        (result) => {
          leave();
          resolve(result);
        },
        (failure: unknown) => {
          leave();
          reject(failure);
        },
      );
    });
  };
}

export const compressFile = createCompressor(compressOnce);

const engine: ToolEngine = {
  async run(context) {
    const options = normalizeCompress(context.options);
    const misses: { name: string; size: number }[] = [];
    const results = await runBatch(context.files, context, async (file, _index, onProgress): Promise<ToolOutput> => {
      throwIfAborted(context.signal);
      onProgress(0.1);
      const result = await compressFile(file, options, context.signal);
      if (result.kept) return { name: file.name, blob: file, note: keptNote(options.level), local: true };
      if (result.metTarget === false) misses.push({ name: file.name, size: result.blob.size });
      return { name: suffixedName(file.name, "compressed", result.format.ext), blob: result.blob, local: true };
    });
    if (misses.length === 0 || results.length === 0) return results;
    const note = unmetTargetNote(misses, options.targetKB);
    const first = results[0]!;
    results[0] = { ...first, runNote: first.runNote ? `${first.runNote} ${note}` : note };
    return results;
  },
};

export default engine;
