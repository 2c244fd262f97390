// The imaging kernels' WebAssembly module: loaded once per scope (page or worker), pixels moved
// in and out of its memory through one reused buffer per role, the same buffer the scan kernels
// use.

import kernelsUrl from "vorn-kernels/imaging-kernels.wasm?url";

interface KernelExports {
  memory: WebAssembly.Memory;
  _initialize: () => void;
  vk_alloc: (size: number) => number;
  vk_free: (pointer: number) => void;
  vk_jpeg_begin: (rgba: number, width: number, height: number, quality: number) => number;
  vk_jpeg_rows: (count: number) => number;
  vk_jpeg_total_rows: () => number;
  vk_jpeg_finish: () => number;
  vk_jpeg_data: () => number;
  vk_jpeg_release: () => void;
  vk_png_opaque: (rgba: number, pixels: number) => number;
  vk_png_filter: (rgba: number, width: number, first: number, count: number, channels: number, out: number) => void;
  vk_png_head: (width: number, height: number, colorType: number, out: number) => void;
  vk_crc32_update: (crc: number, data: number, size: number) => number;
  vk_colour_build: (file: number, size: number) => number;
  vk_colour_apply: (rgba: number, pixels: number) => void;
  vk_box_downscale: (src: number, width: number, height: number, dst: number, outWidth: number, outHeight: number) => void;
  vk_flatten_on_white: (rgba: number, pixels: number) => void;
  vk_resize_begin: (
    width: number,
    height: number,
    outWidth: number,
    outHeight: number,
    opaque: number,
    maxBand: number,
    out: number,
    firstOut: number,
    endOut: number,
  ) => void;
  vk_resize_source_first: (height: number, outHeight: number, firstOut: number, endOut: number) => number;
  vk_resize_source_end: (height: number, outHeight: number, firstOut: number, endOut: number) => number;
  vk_resize_rows: (rgba: number, first: number, count: number) => number;
  vk_resize_end: () => void;
}

/** What a buffer needs of its kernel module: the memory and the module's own allocator. */
export interface KernelMemory {
  readonly memory: WebAssembly.Memory;
  alloc(size: number): number;
  free(pointer: number): void;
}

/** The same bytes as a plain byte array. */
export function bytesOf(pixels: Uint8Array | Uint8ClampedArray): Uint8Array {
  return pixels instanceof Uint8Array ? pixels : new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength);
}

/**
 * A buffer inside a kernel module's memory that grows on demand and is kept for the next call.
 * Its views are taken anew on each call: growing the memory detaches the older ones.
 */
export class KernelBuffer {
  pointer = 0;
  size = 0;
  constructor(private readonly kernels: KernelMemory) {}

  reserve(size: number): number {
    if (size > this.size) {
      // Released first, so that a failed allocation leaves no pointer to the freed block.
      this.release();
      const pointer = this.kernels.alloc(size);
      if (!pointer) throw new RangeError("Kernel allocation failed");
      this.pointer = pointer;
      this.size = size;
    }
    return this.pointer;
  }

  /** A view of the first `length` bytes; valid until the memory grows. */
  bytes(length: number): Uint8Array<ArrayBuffer> {
    return new Uint8Array(this.kernels.memory.buffer as ArrayBuffer, this.pointer, length);
  }

  /** A view of the first `length` doubles; valid until the memory grows. */
  doubles(length: number): Float64Array<ArrayBuffer> {
    return new Float64Array(this.kernels.memory.buffer as ArrayBuffer, this.pointer, length);
  }

  write(bytes: Uint8Array | Uint8ClampedArray): number {
    const pointer = this.reserve(bytes.byteLength);
    // Between arrays of one type the copy is a plain block copy; from a clamped array it would
    // go value by value.
    this.bytes(bytes.byteLength).set(bytesOf(bytes));
    return pointer;
  }

  /** Gives the space back to the module, for the next buffer to take. */
  release(): void {
    if (this.pointer) this.kernels.free(this.pointer);
    this.pointer = 0;
    this.size = 0;
  }
}

/** Runs a kernel call; a trap inside it (the module ran out of memory) becomes a range error. */
export function runKernelCall<T>(call: () => T): T {
  try {
    return call();
  } catch (failure) {
    if (failure instanceof WebAssembly.RuntimeError) throw new RangeError(`Kernel memory exhausted: ${failure.message}`);
    throw failure;
  }
}

export class Kernels implements KernelMemory {
  readonly input: KernelBuffer;
  readonly output: KernelBuffer;
  constructor(readonly exports: KernelExports) {
    this.input = new KernelBuffer(this);
    this.output = new KernelBuffer(this);
  }

  get memory(): WebAssembly.Memory {
    return this.exports.memory;
  }

  alloc(size: number): number {
    return this.exports.vk_alloc(size);
  }

  free(pointer: number): void {
    this.exports.vk_free(pointer);
  }

  bytes(pointer: number, length: number): Uint8Array<ArrayBuffer> {
    return new Uint8Array(this.exports.memory.buffer as ArrayBuffer, pointer, length);
  }

  run<T>(call: () => T): T {
    return runKernelCall(call);
  }
}

// The modules ask their C library for three file calls that they never make with real files.
const wasiStubs = {
  fd_close: () => 0,
  fd_seek: () => 0,
  fd_write: () => 0,
};

/** Instantiates a kernel module built for wasm32-wasi and runs its start-up; gives its exports. */
export function instantiateWasiKernels<T extends { _initialize: () => void }>(module: WebAssembly.Module): T {
  const instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: wasiStubs });
  const exports = instance.exports as unknown as T;
  exports._initialize();
  return exports;
}

/** Fetches and compiles a kernel module from the asset table; `what` names it in the failure. */
export async function fetchKernelModule(url: string, what: string): Promise<WebAssembly.Module> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${what}: HTTP ${response.status}`);
  return WebAssembly.compileStreaming(response);
}

let compiling: Promise<WebAssembly.Module> | undefined;
let loading: Promise<Kernels> | undefined;

export function instantiateKernels(module: WebAssembly.Module): Kernels {
  return new Kernels(instantiateWasiKernels<KernelExports>(module));
}

/** The compiled module, for workers of this scope to instantiate without compiling it again. */
export function loadKernelModule(): Promise<WebAssembly.Module> {
  compiling ??= fetchKernelModule(kernelsUrl, "imaging kernels").catch((failure: unknown) => {
    compiling = undefined;
    throw failure;
  });
  return compiling;
}

export function loadKernels(): Promise<Kernels> {
  loading ??= loadKernelModule().then(instantiateKernels).catch((failure: unknown) => {
    loading = undefined;
    throw failure;
  });
  return loading;
}
