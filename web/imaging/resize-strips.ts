// The kernels' resize in strips of output rows, each made from only the source rows its filters
// reach: strips can then be made side by side in workers, each handed the bands it reads, while
// the source is still being read. The output is the same bytes whichever way it is cut.

import type { Kernels } from "./kernels";

export interface ResizeShape {
  sourceWidth: number;
  sourceHeight: number;
  width: number;
  height: number;
  /** The most source rows handed over at once. */
  maxBand: number;
}

/** Output rows [firstOut, endOut), made from source rows [firstSource, endSource). */
export interface Strip {
  firstOut: number;
  endOut: number;
  firstSource: number;
  endSource: number;
}

export interface RowRange {
  first: number;
  count: number;
}

export function stripOf(k: Kernels, shape: ResizeShape, firstOut: number, endOut: number): Strip {
  const e = k.exports;
  const { sourceHeight, height } = shape;
  return {
    firstOut,
    endOut,
    firstSource: e.vk_resize_source_first(sourceHeight, height, firstOut, endOut),
    endSource: e.vk_resize_source_end(sourceHeight, height, firstOut, endOut),
  };
}

function split(k: Kernels, shape: ResizeShape, count: number): Strip[] {
  const edge = (i: number): number => Math.floor((i * shape.height) / count);
  return Array.from({ length: count }, (_, i) => stripOf(k, shape, edge(i), edge(i + 1)));
}

/**
 * Strips of about a band of source rows each, or `most` of them. A source row is read by two
 * neighbouring strips at most, fewer and longer strips where the filters reach further: the
 * workers then take strips in turn, each strip begun only once the one before it in the same
 * worker has all its rows.
 */
export function planStrips(k: Kernels, shape: ResizeShape, most = Math.round(shape.sourceHeight / shape.maxBand)): Strip[] {
  let count = Math.max(1, Math.min(shape.height, most));
  for (;;) {
    const strips = split(k, shape, count);
    const apart = strips.every((strip, i) => i < 2 || strip.firstSource >= strips[i - 2]!.endSource);
    const reading = strips.every((strip) => strip.endSource > strip.firstSource);
    if (count === 1 || (apart && reading)) return strips;
    count = Math.ceil(count / 2);
  }
}

/**
 * The bands to read the source in: each strip's rows from its first on, so that a band goes
 * whole to one strip and only the few rows where neighbours overlap are copied for another.
 */
export function bandsFor(strips: readonly Strip[], sourceHeight: number, maxBand: number): RowRange[] {
  const edges = [...new Set([0, ...strips.map((strip) => strip.firstSource), sourceHeight])].sort((a, b) => a - b);
  const bands: RowRange[] = [];
  for (let i = 0; i + 1 < edges.length; i++) {
    for (let first = edges[i]!; first < edges[i + 1]!; first += maxBand) {
      bands.push({ first, count: Math.min(maxBand, edges[i + 1]! - first) });
    }
  }
  return bands;
}

/** The part of source rows [first, first + count) that `strip` reads. */
export function shareOf(strip: Strip, first: number, count: number): RowRange | undefined {
  const from = Math.max(first, strip.firstSource);
  const to = Math.min(first + count, strip.endSource);
  return to > from ? { first: from, count: to - from } : undefined;
}

/** One strip in the kernels of this scope (they hold one resize at a time). */
export class StripResizer {
  private written = 0;
  private stopped = false;
  private readonly out: number;
  private readonly size: number;

  constructor(
    private readonly k: Kernels,
    private readonly shape: ResizeShape,
    readonly strip: Strip,
    private readonly opaque: boolean,
  ) {
    this.size = (strip.endOut - strip.firstOut) * shape.width * 4;
    this.out = k.output.reserve(this.size);
    const { sourceWidth, sourceHeight, width, height, maxBand } = shape;
    k.exports.vk_resize_begin(sourceWidth, sourceHeight, width, height, opaque ? 1 : 0, maxBand, this.out, strip.firstOut, strip.endOut);
  }

  /** The next source rows, in order; false once a pixel turns out not opaque on the opaque path. */
  add(rgba: Uint8Array | Uint8ClampedArray, first: number, count: number): boolean {
    if (this.stopped) return false;
    const { exports, input } = this.k;
    const pixels = this.shape.sourceWidth * count;
    const pointer = input.write(rgba.subarray(0, pixels * 4));
    if (this.opaque && !exports.vk_png_opaque(pointer, pixels)) {
      this.stopped = true;
      return false;
    }
    this.written = exports.vk_resize_rows(pointer, first, count);
    return true;
  }

  get done(): boolean {
    return this.written === this.strip.endOut - this.strip.firstOut;
  }

  /** The strip's pixels (RGBA, not premultiplied), copied out of the kernels' memory. */
  pixels(): Uint8Array<ArrayBuffer> {
    if (!this.done) throw new Error(`resize wrote ${this.written} of ${this.strip.endOut - this.strip.firstOut} rows`);
    return this.k.bytes(this.out, this.size).slice();
  }

  end(): void {
    this.k.exports.vk_resize_end();
  }
}

/** Red and blue exchanged in place: pixels in BGRA order become RGBA, and back. */
export function swapRedAndBlue(pixels: Uint8Array): void {
  for (let i = 0; i + 3 < pixels.length; i += 4) {
    const red = pixels[i]!;
    pixels[i] = pixels[i + 2]!;
    pixels[i + 2] = red;
  }
}

// ---- the workers' side ------------------------------------------------------------------------

/** What a strip worker needs of a video frame: rows copied out in its own channel order. */
export interface FrameRows {
  copyTo(destination: Uint8Array, options: { rect: { x: number; y: number; width: number; height: number } }): Promise<unknown>;
  close(): void;
}

/**
 * "begin" and "rows": a strip from bands handed over. "frame": a whole strip of an opaque picture
 * read from a frame of it (RGBA, or BGRA when `bgra`; the filter treats each channel alike).
 */
export type StripRequest =
  | { op: "begin"; module: WebAssembly.Module; shape: ResizeShape; strip: Strip; opaque: boolean }
  | { op: "rows"; first: number; count: number; pixels: ArrayBuffer }
  | { op: "frame"; module: WebAssembly.Module; shape: ResizeShape; strip: Strip; frame: FrameRows; bgra: boolean };

/** To a strip's last rows: its pixels, or that the picture is not opaque after all. */
export type StripReply = { rows?: ArrayBuffer; transparent?: boolean } | null;

export interface StripWorkerReply {
  reply: StripReply;
  transfer?: Transferable[];
}

const finished = (pixels: Uint8Array<ArrayBuffer>): StripWorkerReply => ({ reply: { rows: pixels.buffer }, transfer: [pixels.buffer] });

/**
 * A strip worker's state: its kernels and the strip it is making. Bands are taken as they come,
 * in order (their requests never wait); a frame's strip is the worker's only request meanwhile.
 */
export class StripWorker {
  private kernels: Kernels | undefined;
  private current: StripResizer | undefined;

  constructor(private readonly instantiate: (module: WebAssembly.Module) => Kernels) {}

  async handle(request: StripRequest): Promise<StripWorkerReply> {
    if (request.op === "frame") return this.fromFrame(request);
    if (request.op === "begin") {
      this.current?.end();
      this.kernels ??= this.instantiate(request.module);
      this.current = new StripResizer(this.kernels, request.shape, request.strip, request.opaque);
      return { reply: null };
    }
    const strip = this.current;
    if (!strip) throw new Error("rows for no strip");
    if (!strip.add(new Uint8Array(request.pixels), request.first, request.count)) return { reply: { transparent: true } };
    if (request.first + request.count < strip.strip.endSource) return { reply: null };
    const rows = strip.pixels();
    strip.end();
    this.current = undefined;
    return finished(rows);
  }

  private async fromFrame({ module, shape, strip, frame, bgra }: Extract<StripRequest, { op: "frame" }>): Promise<StripWorkerReply> {
    try {
      this.current?.end();
      this.current = undefined;
      this.kernels ??= this.instantiate(module);
      const resizer = new StripResizer(this.kernels, shape, strip, true);
      try {
        const { sourceWidth: width, maxBand } = shape;
        const band = new Uint8Array(width * Math.min(maxBand, strip.endSource - strip.firstSource) * 4);
        for (let first = strip.firstSource; first < strip.endSource; first += maxBand) {
          const count = Math.min(maxBand, strip.endSource - first);
          const rows = band.subarray(0, width * count * 4);
          await frame.copyTo(rows, { rect: { x: 0, y: first, width, height: count } });
          if (!resizer.add(rows, first, count)) return { reply: { transparent: true } };
        }
        const pixels = resizer.pixels();
        if (bgra) swapRedAndBlue(pixels);
        return finished(pixels);
      } finally {
        resizer.end();
      }
    } finally {
      frame.close();
    }
  }
}

// ---- the reading side -------------------------------------------------------------------------

/** What the strips are sent through: a strip worker's client, or the same worker in place. */
export interface StripCaller {
  call<R>(request: StripRequest, options: { transfer?: Transferable[] }): Promise<R>;
}

export interface PooledWorker extends StripCaller {
  terminate(): void;
}

/**
 * Strip workers kept for the next resize of a batch, so that only the first one waits for them
 * to start; all are ended once idle for `idleMs`, and their memory goes back. A resize that finds
 * them taken gets workers of its own.
 */
export class StripWorkerPool<W extends PooledWorker> {
  private idle: W[] = [];
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly create: () => W,
    private readonly idleMs: number,
    private readonly most: number,
  ) {}

  take(count: number): W[] {
    clearTimeout(this.timer);
    this.timer = undefined;
    const taken = this.idle.splice(0, count);
    while (taken.length < count) taken.push(this.create());
    return taken;
  }

  /** Workers back from a resize that went well; those of a failed one are ended instead. */
  give(workers: readonly W[]): void {
    this.idle.push(...workers);
    for (const extra of this.idle.splice(this.most)) extra.terminate();
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.endAll(), this.idleMs);
  }

  endAll(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    for (const worker of this.idle.splice(0)) worker.terminate();
  }
}

/** How the strips are read and handed over. */
export interface StripRun {
  workers: readonly StripCaller[];
  module: WebAssembly.Module;
  shape: ResizeShape;
  strips: readonly Strip[];
  readBand: (first: number, count: number) => Uint8Array | Uint8ClampedArray;
  /**
   * Lets this scope's other tasks run between bands: a worker that this scope started loads its
   * script through this scope's own event loop.
   */
  pause: () => Promise<void>;
}

/**
 * Reads the source band by band and hands each strip the rows it reads, the strips taken by the
 * workers in turn (two or more of them). The strips' pixels, or undefined when the opaque path
 * met a pixel that is not.
 */
export async function resizeThroughWorkers(run: StripRun, opaque: boolean): Promise<Uint8Array<ArrayBuffer>[] | undefined> {
  const { workers, module, shape, strips, readBand, pause } = run;
  if (workers.length < 2) throw new Error("strips need two workers or more");
  const { sourceWidth, sourceHeight, maxBand } = shape;
  const replies: Promise<StripReply>[] = [];
  const last: Promise<StripReply>[] = [];
  for (const { first, count } of bandsFor(strips, sourceHeight, maxBand)) {
    const readers = strips.flatMap((strip, i) => {
      const share = shareOf(strip, first, count);
      return share ? [{ strip, i, share }] : [];
    });
    if (readers.length === 0) continue;
    const band = readBand(first, count);
    for (const [n, { strip, i, share }] of readers.entries()) {
      const worker = workers[i % workers.length]!;
      if (share.first === strip.firstSource) replies.push(worker.call({ op: "begin", module, shape, strip, opaque }, {}));
      const from = (share.first - first) * sourceWidth * 4;
      const to = from + share.count * sourceWidth * 4;
      // The band itself goes to its last reader when that reads all of it; the others get copies.
      const whole = from === 0 && to === band.byteLength && band.byteOffset === 0 && band.buffer.byteLength === to;
      const rows = n === readers.length - 1 && whole ? band : band.slice(from, to);
      const reply = worker.call<StripReply>({ op: "rows", first: share.first, count: share.count, pixels: rows.buffer as ArrayBuffer }, { transfer: [rows.buffer as ArrayBuffer] });
      replies.push(reply);
      if (share.first + share.count === strip.endSource) last[i] = reply;
    }
    await pause();
  }
  await Promise.all(replies);
  const done = await Promise.all(strips.map((_, i) => last[i] ?? Promise.reject(new Error("a strip got no rows"))));
  if (done.some((reply) => reply?.transparent)) return undefined;
  return done.map((reply) => {
    if (!reply?.rows) throw new Error("a strip came back without its rows");
    return new Uint8Array(reply.rows);
  });
}
