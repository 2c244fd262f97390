// Absolute addresses of the libraries that the interface loads at run time from the asset table.

export const VENDOR_VERSIONS = {
  "pdfjs-dist": "6.4.299",
  "libheif-js": "1.23.5",
  "@jsquash/webp": "1.5.0",
  "zxing-wasm": "3.1.3",
  "@mediapipe/tasks-vision": "1.1.0",
} as const;

type VendorPackage = keyof typeof VENDOR_VERSIONS;

// Only a scope without a location uses it; the web view always has one.
export const FALLBACK_ORIGIN = "https://vornkits.app";

function scopeOrigin(): string {
  const href = (globalThis as { location?: { href?: string } }).location?.href;
  if (!href) return FALLBACK_ORIGIN;
  // Scheme and host: URL.origin reads "null" for the program's own scheme in some engines.
  const url = new URL(href);
  return `${url.protocol}//${url.host}`;
}

function absolute(path: string): string {
  return new URL(path, scopeOrigin() + "/").href;
}

function vendorPath(pkg: VendorPackage, file: string): string {
  return absolute(`/vendor/${pkg}@${VENDOR_VERSIONS[pkg]}/${file}`);
}

export const vendorAssets = {
  pdfjs: {
    get workerSrc() {
      return vendorPath("pdfjs-dist", "pdf.worker.min.mjs");
    },
    get cMapUrl() {
      return vendorPath("pdfjs-dist", "cmaps/");
    },
    get standardFontDataUrl() {
      return vendorPath("pdfjs-dist", "standard_fonts/");
    },
    get wasmUrl() {
      return vendorPath("pdfjs-dist", "wasm/");
    },
    get iccUrl() {
      return vendorPath("pdfjs-dist", "iccs/");
    },
  },
  libheif: {
    get wasm() {
      return vendorPath("libheif-js", "libheif.wasm");
    },
  },
  jsquashWebp: (file: string): string => vendorPath("@jsquash/webp", file),
  get zxingReaderWasm() {
    return vendorPath("zxing-wasm", "zxing_reader.wasm");
  },
  mediapipe: {
    get wasmBase() {
      return absolute(`/vendor/@mediapipe/tasks-vision@${VENDOR_VERSIONS["@mediapipe/tasks-vision"]}/wasm`);
    },
    get faceDetectorModel() {
      return absolute("/vendor-static/mediapipe/blaze_face_short_range.float16.v1.tflite");
    },
    get selfieSegmenterModel() {
      return absolute("/vendor-static/mediapipe/selfie_segmenter.float16.v1.tflite");
    },
  },
};
