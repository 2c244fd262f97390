// High-quality down-scaling of a picture onto a surface with the imaging kernels' "mks2013"
// filter. The source is read in bands of rows, each band's pixels handed to the kernel and let go,
// so neither the source nor the horizontal pass is ever held whole. A big picture is made in
// strips by a few workers while this scope goes on reading bands.

import { createCanvas, get2d, releaseCanvas, type Context2d, type Surface } from "../toolkit/canvas";
import { loadKernelModule, loadKernels, type Kernels } from "./kernels";
import {
  planStrips,
  resizeThroughWorkers,
  stripOf,
  StripResizer,
  StripWorkerPool,
  type FrameRows,
  type ResizeShape,
  type Strip,
  type StripCaller,
  type StripReply,
  type StripRun,
} from "./resize-strips";
import { WorkerClient, type WorkerLike } from "./worker";

const BAND_ROWS = 256;
// Below this many source pixels the workers' start costs more than they save.
const STRIPS_FROM_PIXELS = 4_000_000;
const MOST_STRIP_WORKERS = 6;
const STRIP_WORKERS_IDLE_MS = 5_000;

type ReadBand = (first: number, count: number) => Uint8ClampedArray;

function stripWorkerCount(shape: ResizeShape): number {
  if (typeof Worker === "undefined" || shape.sourceWidth * shape.sourceHeight < STRIPS_FROM_PIXELS) return 0;
  const cores = typeof navigator === "undefined" ? 1 : (navigator.hardwareConcurrency ?? 1);
  // This scope keeps a core for reading the picture.
  const count = Math.min(MOST_STRIP_WORKERS, cores - 1, shape.height);
  return count >= 2 ? count : 0;
}

const createStripWorker = (): WorkerClient => {
  const client = new WorkerClient(
    () => new Worker(new URL("./resize-strip.worker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike,
  );
  // Started at once, it loads while the picture is made ready.
  client.ensure();
  return client;
};

const pool = new StripWorkerPool(createStripWorker, STRIP_WORKERS_IDLE_MS, MOST_STRIP_WORKERS);

// A task of its own, without the clamping of nested timers.
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

function resizeInPlace(k: Kernels, shape: ResizeShape, opaque: boolean, readBand: ReadBand): Uint8Array<ArrayBuffer>[] | undefined {
  const strip = stripOf(k, shape, 0, shape.height);
  const resizer = new StripResizer(k, shape, strip, opaque);
  try {
    for (let first = strip.firstSource; first < strip.endSource; first += shape.maxBand) {
      const count = Math.min(shape.maxBand, strip.endSource - first);
      if (!resizer.add(readBand(first, count), first, count)) return undefined;
    }
    return [resizer.pixels()];
  } finally {
    resizer.end();
  }
}

// A video frame of the picture hands its rows over without a drawing surface: the web view's
// first drawing of a decoded picture, its band copies and its read-backs (an un-premultiplying
// conversion) are most of a resize otherwise. Its pixels are the surface's own for an opaque
// picture in sRGB, which is all it is used for.
function frameOf(source: CanvasImageSource): { frame: VideoFrame; bgra: boolean } | undefined {
  if (typeof VideoFrame === "undefined") return undefined;
  let frame: VideoFrame | undefined;
  try {
    frame = new VideoFrame(source, { timestamp: 0 });
    const { primaries, transfer } = frame.colorSpace;
    const srgb = (primaries ?? "bt709") === "bt709" && (transfer ?? "iec61966-2-1") === "iec61966-2-1";
    if (srgb && (frame.format === "RGBA" || frame.format === "BGRA")) return { frame, bgra: frame.format === "BGRA" };
  } catch {
    // The bands below read any picture.
  }
  frame?.close();
  return undefined;
}

/** The strips, one per worker, each read from a frame of the picture; undefined when it is not opaque. */
async function resizeFromFrame(
  workers: readonly StripCaller[],
  module: WebAssembly.Module,
  shape: ResizeShape,
  strips: readonly Strip[],
  source: { frame: VideoFrame; bgra: boolean },
): Promise<Uint8Array<ArrayBuffer>[] | undefined> {
  const frame = source.frame as unknown as FrameRows;
  try {
    const replies = await Promise.all(
      strips.map((strip, i) => workers[i]!.call<StripReply>({ op: "frame", module, shape, strip, frame, bgra: source.bgra }, {})),
    );
    if (replies.some((reply) => !reply?.rows)) return undefined;
    return replies.map((reply) => new Uint8Array(reply!.rows!));
  } finally {
    source.frame.close();
  }
}

interface Resized {
  strips: readonly Strip[];
  pixels: Uint8Array<ArrayBuffer>[];
  opaque: boolean;
}

async function resizeWithWorkers(
  workers: readonly StripCaller[],
  k: Kernels,
  shape: ResizeShape,
  source: CanvasImageSource,
  readBand: ReadBand,
): Promise<Resized | undefined> {
  const module = await loadKernelModule();
  // Opaque pictures take the plain path; one with transparency starts over premultiplied.
  let opaque = true;
  const frame = frameOf(source);
  if (frame) {
    const strips = planStrips(k, shape, workers.length);
    const pixels = await resizeFromFrame(workers, module, shape, strips, frame);
    if (pixels) return { strips, pixels, opaque: true };
    opaque = false;
  }
  const strips = planStrips(k, shape);
  const run: StripRun = { workers, module, shape, strips, readBand, pause: nextTask };
  const plain = opaque ? await resizeThroughWorkers(run, true) : undefined;
  if (plain) return { strips, pixels: plain, opaque: true };
  const pixels = await resizeThroughWorkers(run, false);
  return pixels && { strips, pixels, opaque: false };
}

async function resizeInStrips(k: Kernels, shape: ResizeShape, source: CanvasImageSource, readBand: ReadBand): Promise<Resized> {
  const workerCount = stripWorkerCount(shape);
  if (workerCount > 0) {
    const workers = pool.take(workerCount);
    try {
      const resized = await resizeWithWorkers(workers, k, shape, source, readBand);
      pool.give(workers);
      if (resized) return resized;
    } catch (failure) {
      for (const worker of workers) worker.terminate();
      console.warn("[image-tools] resize workers failed, resizing in place", failure);
    }
  }
  const whole = [stripOf(k, shape, 0, shape.height)];
  return k.run(() => {
    const opaque = resizeInPlace(k, shape, true, readBand);
    if (opaque) return { strips: whole, pixels: opaque, opaque: true };
    return { strips: whole, pixels: resizeInPlace(k, shape, false, readBand)!, opaque: false };
  });
}

/** Draws the resized picture onto `target`, whose size is the output's; true when it is opaque. */
export async function resizeOnto(source: CanvasImageSource, sourceWidth: number, sourceHeight: number, target: Surface): Promise<boolean> {
  const k = await loadKernels();
  const { width, height } = target;
  const rows = Math.min(BAND_ROWS, sourceHeight);
  const shape: ResizeShape = { sourceWidth, sourceHeight, width, height, maxBand: rows };
  let band: Surface | undefined;
  let context: Context2d | undefined;
  try {
    const readBand: ReadBand = (first, count) => {
      if (!context) {
        band = createCanvas(sourceWidth, rows);
        context = get2d(band, { willReadFrequently: true });
        // The bands are copied at their own size, where smoothing changes no pixel, and replace
        // what the band held: the web view's high-quality filter or a blend would cost it a
        // third of the whole resize.
        context.imageSmoothingEnabled = false;
        context.globalCompositeOperation = "copy";
      }
      context.drawImage(source, 0, first, sourceWidth, count, 0, 0, sourceWidth, count);
      return context.getImageData(0, 0, sourceWidth, count).data;
    };
    const { strips, pixels, opaque } = await resizeInStrips(k, shape, source, readBand);
    // In memory: the surface is encoded next, and a GPU one would be read back for that.
    const out = get2d(target, { willReadFrequently: true });
    strips.forEach((strip, i) => {
      const rgba = pixels[i]!;
      out.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, strip.endOut - strip.firstOut), 0, strip.firstOut);
    });
    return opaque || pixels.every(isOpaque);
  } finally {
    k.input.release();
    k.output.release();
    releaseCanvas(band);
  }
}

function isOpaque(rgba: Uint8Array): boolean {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== 255) return false;
  return true;
}
