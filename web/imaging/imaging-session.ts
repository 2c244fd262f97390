// What the imaging worker does, in whatever scope runs it: a picture decoded once and kept under a
// number while its pieces are cut, drawn or resized from it, each piece encoded and handed back as
// a file. Surfaces and bitmaps are let go as soon as their pixels are written.

import { fitBox, get2d, releaseCanvas, type Surface } from "../toolkit/canvas";
import { throwIfAborted } from "../toolkit/errors";
import { cropToCanvas, encodeAs, resizeCanvas, type ImageFormat, type Rect } from "./surface-edits";
import type { ImageMime } from "./encode";
import { decodeImage, drawToCanvas, type DecodedImage } from "./image";
import { calibrateJpegQuality } from "./jpeg-calibration";

/** Drawn onto a surface at once, the picture closed: the attempts of one job all start from it. */
export interface BaseOptions {
  maxPixels?: number;
  background?: string;
  readBack?: boolean;
}

export interface OpenRequest {
  op: "open";
  file: Blob;
  name: string;
  base?: BaseOptions;
}

/** Pixels decoded elsewhere (the HEIC/HEIF worker), handed over. */
export interface OpenPixelsRequest {
  op: "open-pixels";
  rgba: ArrayBuffer;
  width: number;
  height: number;
  base?: BaseOptions;
}

/**
 * One output from an open picture: "crop" copies `rect` (the whole picture when absent) onto a
 * surface of the given size; "resize" resizes the whole picture (the kernels' mks2013 filter for
 * noticeable shrinking); "draw" draws it whole, fitted to `maxPixels`; "as-is" encodes the base
 * surface itself.
 */
export interface PieceSpec {
  kind: "crop" | "resize" | "draw" | "as-is";
  rect?: Rect;
  width?: number;
  height?: number;
  maxPixels?: number;
  background?: string | null;
  mime: ImageMime;
  quality?: number;
  /** Any pixel not fully opaque makes a PNG; otherwise the picture goes on white as `mime`. */
  pngWhenTransparent?: boolean;
  /** The picture is closed once this piece is drawn, before it is encoded. */
  last?: boolean;
}

export interface PieceRequest {
  op: "piece";
  handle: number;
  piece: PieceSpec;
}

export interface CloseRequest {
  op: "close";
  handle: number;
}

/** The picture's size and, for a big one, a smaller copy to show. */
export interface PreviewRequest {
  op: "preview";
  file: Blob;
  name: string;
  /** Longest side of the copy; 0 for the size alone. */
  maxSide: number;
  /** Pictures of at most this many pixels get no copy: the file itself is shown. */
  copyAbovePixels: number;
  /** The copy's type and quality; else JPEG for a JPEG file, PNG for the others. */
  copyMime?: ImageMime;
  copyQuality?: number;
}

/** The picture drawn within a box, transparency kept, handed back whole as a bitmap. */
export interface FittedRequest {
  op: "fitted";
  file: Blob;
  name: string;
  maxWidth: number;
  maxHeight: number;
}

/** The JPEG quality, calibrated with the encoder that writes the pieces. */
export interface CalibrateJpegRequest {
  op: "calibrate-jpeg";
  quality: number;
}

export type ImagingRequest =
  | OpenRequest
  | OpenPixelsRequest
  | PieceRequest
  | CloseRequest
  | PreviewRequest
  | FittedRequest
  | CalibrateJpegRequest;

export interface OpenedPicture {
  handle: number;
  width: number;
  height: number;
  /** The base surface's size, when one was drawn. */
  drawn?: { width: number; height: number; scaled: boolean };
}

export interface PieceResult {
  blob: Blob;
  mime: ImageMime;
  width: number;
  height: number;
  scaled: boolean;
}

export interface PreviewResult {
  width: number;
  height: number;
  blob?: Blob;
}

export interface FittedResult {
  width: number;
  height: number;
  bitmap: ImageBitmap;
}

interface Entry {
  image: DecodedImage | null;
  base: Surface | null;
  bytes: number;
}

const FORMATS: Readonly<Record<ImageMime, ImageFormat>> = {
  "image/jpeg": { mime: "image/jpeg", ext: "jpg" },
  "image/png": { mime: "image/png", ext: "png" },
  "image/webp": { mime: "image/webp", ext: "webp" },
};

const pixelBytes = (width: number, height: number): number => width * height * 4;

// An offscreen surface hands its pixels over as they are; an element (no workers) is copied.
const bitmapOfSurface = (surface: Surface): Promise<ImageBitmap> =>
  "transferToImageBitmap" in surface ? Promise.resolve(surface.transferToImageBitmap()) : createImageBitmap(surface);

function isTransparent(surface: Surface): boolean {
  const data = get2d(surface, { willReadFrequently: true }).getImageData(0, 0, surface.width, surface.height).data;
  for (let i = 3; i < data.length; i += 4) if (data[i] !== 255) return true;
  return false;
}

export interface SessionContext {
  progress: (value: number) => void;
  signal?: AbortSignal;
}

export class ImagingSession {
  private readonly entries = new Map<number, Entry>();
  private nextHandle = 1;
  private live = 0;
  /** The most pixel memory held at once, in bytes, over the session's life. */
  peakBytes = 0;

  /** Pictures still open; while any is, the session is in the middle of a job. */
  get openCount(): number {
    return this.entries.size;
  }

  private hold(bytes: number): void {
    this.live += bytes;
    this.peakBytes = Math.max(this.peakBytes, this.live);
  }

  private letGo(bytes: number): void {
    this.live = Math.max(0, this.live - bytes);
  }

  async handle(request: ImagingRequest, context: SessionContext): Promise<unknown> {
    switch (request.op) {
      case "open":
        return this.open(await decodeImage(request.file, request.name), request.base, context);
      case "open-pixels":
        return this.open(await this.fromPixels(request), request.base, context);
      case "piece":
        return this.piece(request.handle, request.piece, context);
      case "close":
        this.close(request.handle);
        return null;
      case "preview":
        return this.preview(request, context);
      case "fitted":
        return this.fitted(request);
      case "calibrate-jpeg":
        return calibrateJpegQuality(request.quality);
      default:
        throw new Error("unknown imaging request");
    }
  }

  // The handed-over buffer is garbage once the bitmap is made, but stays in the heap until it is
  // collected, which an idle worker may never do: it counts as held until the picture closes.
  private async fromPixels({ rgba, width, height }: OpenPixelsRequest): Promise<DecodedImage> {
    const buffer = pixelBytes(width, height);
    this.hold(buffer);
    let bitmap: ImageBitmap;
    try {
      bitmap = await createImageBitmap(new ImageData(new Uint8ClampedArray(rgba), width, height));
    } catch (failure) {
      this.letGo(buffer);
      throw failure;
    }
    return {
      source: bitmap,
      width,
      height,
      close: () => {
        bitmap.close();
        this.letGo(buffer);
      },
    };
  }

  private open(image: DecodedImage, base: BaseOptions | undefined, context: SessionContext): OpenedPicture {
    const handle = this.nextHandle++;
    const entry: Entry = { image, base: null, bytes: pixelBytes(image.width, image.height) };
    this.entries.set(handle, entry);
    this.hold(entry.bytes);
    const opened: OpenedPicture = { handle, width: image.width, height: image.height };
    if (!base) return opened;
    try {
      throwIfAborted(context.signal);
      const drawn = drawToCanvas(image, {
        ...(base.maxPixels ? { maxPixels: base.maxPixels } : {}),
        ...(base.background ? { background: base.background } : {}),
        ...(base.readBack ? { readBack: true } : {}),
      });
      entry.base = drawn.canvas;
      const baseBytes = pixelBytes(drawn.width, drawn.height);
      this.hold(baseBytes);
      this.closeImage(entry);
      entry.bytes = baseBytes;
      opened.drawn = { width: drawn.width, height: drawn.height, scaled: drawn.scaled };
      return opened;
    } catch (failure) {
      this.close(handle);
      throw failure;
    }
  }

  private closeImage(entry: Entry): void {
    if (!entry.image) return;
    entry.image.close();
    this.letGo(pixelBytes(entry.image.width, entry.image.height));
    entry.image = null;
  }

  close(handle: number): void {
    const entry = this.entries.get(handle);
    if (!entry) return;
    this.entries.delete(handle);
    this.closeImage(entry);
    if (entry.base) {
      this.letGo(pixelBytes(entry.base.width, entry.base.height));
      releaseCanvas(entry.base);
      entry.base = null;
    }
  }

  private async draw(entry: Entry, piece: PieceSpec): Promise<{ surface: Surface; owned: boolean; scaled: boolean }> {
    const background = piece.background ?? null;
    if (piece.kind === "as-is") {
      if (!entry.base) throw new Error("no base surface to encode");
      return { surface: entry.base, owned: false, scaled: false };
    }
    const source = entry.base ?? entry.image?.source;
    const width = entry.base?.width ?? entry.image?.width ?? 0;
    const height = entry.base?.height ?? entry.image?.height ?? 0;
    if (!source) throw new Error("the picture is closed");
    if (piece.kind === "resize") {
      const surface = await resizeCanvas(source as CanvasImageSource, width, height, piece.width ?? width, piece.height ?? height, background);
      return { surface, owned: true, scaled: surface.width < width || surface.height < height };
    }
    if (!entry.image) throw new Error("the picture is closed");
    if (piece.kind === "draw") {
      const drawn = drawToCanvas(entry.image, {
        ...(piece.maxPixels ? { maxPixels: piece.maxPixels } : {}),
        ...(background ? { background } : {}),
      });
      return { surface: drawn.canvas, owned: true, scaled: drawn.scaled };
    }
    const rect = piece.rect ?? { x: 0, y: 0, width, height };
    const size = { width: piece.width ?? rect.width, height: piece.height ?? rect.height };
    const surface = cropToCanvas(entry.image, rect, background, size);
    return { surface, owned: true, scaled: size.width < rect.width || size.height < rect.height };
  }

  private async piece(handle: number, piece: PieceSpec, context: SessionContext): Promise<PieceResult> {
    const entry = this.entries.get(handle);
    if (!entry) throw new Error("no such picture");
    throwIfAborted(context.signal);
    let drawn;
    try {
      drawn = await this.draw(entry, piece);
    } finally {
      if (piece.last) this.close(handle);
    }
    const { surface, owned, scaled } = drawn;
    const { width, height } = surface;
    const bytes = owned ? pixelBytes(width, height) : 0;
    this.hold(bytes);
    try {
      context.progress(0.5);
      throwIfAborted(context.signal);
      // An opaque picture is the same on white: only a transparent one needs the check's answer.
      const mime = piece.pngWhenTransparent && isTransparent(surface) ? "image/png" : piece.mime;
      const blob = await encodeAs(surface, FORMATS[mime], mime === "image/png" ? undefined : piece.quality);
      return { blob, mime, width, height, scaled };
    } finally {
      if (owned) {
        this.letGo(bytes);
        releaseCanvas(surface);
      }
    }
  }

  private async fitted({ file, name, maxWidth, maxHeight }: FittedRequest): Promise<FittedResult> {
    const image = await decodeImage(file, name);
    const bytes = pixelBytes(image.width, image.height);
    this.hold(bytes);
    try {
      const fit = fitBox(image.width, image.height, maxWidth, maxHeight);
      const drawn = drawToCanvas(image, { width: fit.width, height: fit.height });
      try {
        return { width: drawn.width, height: drawn.height, bitmap: await bitmapOfSurface(drawn.canvas) };
      } finally {
        releaseCanvas(drawn.canvas);
      }
    } finally {
      image.close();
      this.letGo(bytes);
    }
  }

  private async preview(request: PreviewRequest, context: SessionContext): Promise<PreviewResult> {
    const decoded = await decodeImage(request.file, request.name);
    const bytes = pixelBytes(decoded.width, decoded.height);
    this.hold(bytes);
    let open = true;
    const image: DecodedImage = {
      ...decoded,
      close: () => {
        if (open) decoded.close();
        open = false;
      },
    };
    try {
      const { width, height } = image;
      if (request.maxSide <= 0 || width * height <= request.copyAbovePixels) return { width, height };
      throwIfAborted(context.signal);
      // The long side at exactly `maxSide`: drawToCanvas rounds the sides down.
      const scale = request.maxSide / Math.max(width, height);
      const mime = request.copyMime ?? (request.file.type === "image/jpeg" ? "image/jpeg" : "image/png");
      const drawn = drawToCanvas(image, { width: width * scale, height: height * scale });
      image.close();
      try {
        const blob = await encodeAs(drawn.canvas, FORMATS[mime], request.copyQuality ?? 0.85);
        return { width, height, blob };
      } finally {
        releaseCanvas(drawn.canvas);
      }
    } finally {
      image.close();
      this.letGo(bytes);
    }
  }
}
