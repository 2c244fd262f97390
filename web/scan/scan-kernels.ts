// The scan kernels' WebAssembly module (warp, scan filters, corner detection): loaded once per
// scope, page or worker.

import scanKernelsUrl from "vorn-kernels/scan-kernels.wasm?url";
import {
  fetchKernelModule,
  instantiateWasiKernels,
  KernelBuffer,
  runKernelCall,
  type KernelMemory,
} from "../imaging/kernels";

export interface ScanKernelExports {
  memory: WebAssembly.Memory;
  _initialize: () => void;
  vs_alloc: (size: number) => number;
  vs_free: (pointer: number) => void;
  vs_homography: (quadPx: number, dw: number, dh: number, out: number) => number;
  vs_warp_rows: (src: number, sw: number, sh: number, dst: number, dw: number, dh: number, first: number, count: number) => void;
  vs_filter: (rgba: number, width: number, height: number, filter: number) => void;
  vs_detect_quad: (rgba: number, width: number, height: number, out: number) => number;
}

export class ScanKernels implements KernelMemory {
  readonly source: KernelBuffer;
  readonly target: KernelBuffer;
  readonly numbers: KernelBuffer;
  readonly answer: KernelBuffer;
  constructor(readonly exports: ScanKernelExports) {
    this.source = new KernelBuffer(this);
    this.target = new KernelBuffer(this);
    this.numbers = new KernelBuffer(this);
    this.answer = new KernelBuffer(this);
  }

  get memory(): WebAssembly.Memory {
    return this.exports.memory;
  }

  alloc(size: number): number {
    return this.exports.vs_alloc(size);
  }

  free(pointer: number): void {
    this.exports.vs_free(pointer);
  }

  /** Copies pixels into the source buffer and returns its address. */
  putSource(pixels: Uint8Array | Uint8ClampedArray): number {
    return this.source.write(pixels);
  }

  putNumbers(values: ArrayLike<number>): number {
    const pointer = this.numbers.reserve(values.length * 8);
    this.numbers.doubles(values.length).set(values);
    return pointer;
  }

  run<T>(call: () => T): T {
    return runKernelCall(call);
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
