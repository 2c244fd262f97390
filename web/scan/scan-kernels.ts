// The scan kernels' WebAssembly module (warp, scan filters, corner detection): loaded once per
// scope, page or worker.

import scanKernelsUrl from "vorn-kernels/scan-kernels.wasm?url";
import { fetchKernelModule, instantiateWasiKernels } from "../imaging/kernels";

export interface ScanKernelExports {
  memory: WebAssembly.Memory;
  _initialize: () => void;
  vs_alloc: (size: number) => number;
  vs_free: (pointer: number) => void;
  vs_solve: (augmented: number, rows: number, out: number) => number;
  vs_homography: (quadPx: number, dw: number, dh: number, out: number) => number;
  vs_warp_rows: (src: number, sw: number, sh: number, dst: number, dw: number, dh: number, first: number, count: number) => void;
  vs_illumination_build: (rgba: number, width: number, height: number) => void;
  vs_illumination_lookup: (x: number, y: number) => number;
  vs_filter: (rgba: number, width: number, height: number, filter: number) => void;
  vs_otsu: (histogram: number, total: number) => number;
  vs_detect_quad: (rgba: number, width: number, height: number, out: number) => number;
}

/** A block of the module's memory that is grown on demand and kept for the next call. */
export class ScanBuffer {
  pointer = 0;
  size = 0;
  constructor(private readonly exports: ScanKernelExports) {}

  reserve(size: number): number {
    if (size > this.size) {
      if (this.pointer) this.exports.vs_free(this.pointer);
      this.pointer = 0;
      this.size = 0;
      const pointer = this.exports.vs_alloc(size);
      if (!pointer) throw new RangeError("Kernel allocation failed");
      this.pointer = pointer;
      this.size = size;
    }
    return this.pointer;
  }

  bytes(length: number): Uint8Array<ArrayBuffer> {
    return new Uint8Array(this.exports.memory.buffer as ArrayBuffer, this.pointer, length);
  }

  doubles(length: number): Float64Array<ArrayBuffer> {
    return new Float64Array(this.exports.memory.buffer as ArrayBuffer, this.pointer, length);
  }

  release(): void {
    if (this.pointer) this.exports.vs_free(this.pointer);
    this.pointer = 0;
    this.size = 0;
  }
}

/** The same bytes as a plain byte array. */
export function bytesOf(pixels: Uint8Array | Uint8ClampedArray): Uint8Array {
  return pixels instanceof Uint8Array ? pixels : new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength);
}

export class ScanKernels {
  readonly source: ScanBuffer;
  readonly target: ScanBuffer;
  readonly numbers: ScanBuffer;
  readonly answer: ScanBuffer;
  constructor(readonly exports: ScanKernelExports) {
    this.source = new ScanBuffer(exports);
    this.target = new ScanBuffer(exports);
    this.numbers = new ScanBuffer(exports);
    this.answer = new ScanBuffer(exports);
  }

  /** Copies pixels into the source buffer and returns its address. */
  putSource(pixels: Uint8Array | Uint8ClampedArray): number {
    const pointer = this.source.reserve(pixels.byteLength);
    // Between arrays of one type the copy is a plain block copy; from a clamped array it would
    // go value by value.
    this.source.bytes(pixels.byteLength).set(bytesOf(pixels));
    return pointer;
  }

  putNumbers(values: ArrayLike<number>): number {
    const pointer = this.numbers.reserve(values.length * 8);
    this.numbers.doubles(values.length).set(values);
    return pointer;
  }

  /** A kernel call; a trap inside it (the module ran out of memory) becomes a range error. */
  run<T>(call: () => T): T {
    try {
      return call();
    } catch (failure) {
      if (failure instanceof WebAssembly.RuntimeError) throw new RangeError(`Kernel memory exhausted: ${failure.message}`);
      throw failure;
    }
  }
}

let loaded: ScanKernels | undefined;
let loading: Promise<ScanKernels> | undefined;

export function instantiateScanKernels(module: WebAssembly.Module): ScanKernels {
  return new ScanKernels(instantiateWasiKernels<ScanKernelExports>(module));
}

export function loadScanKernels(): Promise<ScanKernels> {
  loading ??= fetchKernelModule(scanKernelsUrl, "scan kernels")
    .then((module) => (loaded = instantiateScanKernels(module)))
    .catch((failure: unknown) => {
      loading = undefined;
      throw failure;
    });
  return loading;
}

/** The module once `loadScanKernels` has settled; the synchronous kernels need it first. */
export function scanKernels(): ScanKernels {
  if (!loaded) throw new Error("scan kernels not loaded");
  return loaded;
}
