// What the in-page camera needs apart from its view: the error sentences, the photo's name, the
// two ways of taking a photo, and the scan mode's detection loop.

export function cameraErrorMessage(error: unknown): string {
  const name = typeof error === "object" && error !== null ? (error as { name?: unknown }).name : undefined;
  switch (name) {
    case "NotAllowedError":
    case "SecurityError":
      return "Camera access was blocked. Allow camera access for this site in your browser settings, or add a photo instead.";
    case "NotFoundError":
    case "OverconstrainedError":
      return "No camera was found on this device. Add a photo instead.";
    case "NotReadableError":
      return "The camera is in use by another app. Close it, then try again, or add a photo instead.";
    default:
      return "The camera couldn't start. Add a photo instead.";
  }
}

export function cameraFileName(prefix: string, now: Date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, "0");
  const date = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}`;
  const time = `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  return `${prefix}-${date}-${time}.jpg`;
}

// ---- capture paths ----------------------------------------------------------------------------

interface StillCapture {
  takePhoto(): Promise<Blob>;
}
type StillCaptureConstructor = new (track: MediaStreamTrack) => StillCapture;

export async function takeFullPhoto(stream: MediaStream, video: HTMLVideoElement, prefix: string): Promise<File | undefined> {
  try {
    const Capture = (globalThis as { ImageCapture?: StillCaptureConstructor }).ImageCapture;
    const track = stream.getVideoTracks()[0];
    if (!Capture || !track) return undefined;
    const photo = await new Capture(track).takePhoto();
    if (!photo || photo.size === 0) return undefined;
    const bitmap = await createImageBitmap(photo);
    const pixels = bitmap.width * bitmap.height;
    bitmap.close();
    if (pixels < video.videoWidth * video.videoHeight) return undefined;
    return new File([photo], cameraFileName(prefix), { type: photo.type || "image/jpeg", lastModified: Date.now() });
  } catch {
    return undefined;
  }
}

export async function grabVideoFrame(video: HTMLVideoElement, prefix: string): Promise<File | undefined> {
  const { videoWidth: width, videoHeight: height } = video;
  if (!width || !height) return undefined;
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  try {
    const context = canvas.getContext("2d");
    if (!context) return undefined;
    context.drawImage(video, 0, 0, width, height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.92));
    if (!blob) return undefined;
    return new File([blob], cameraFileName(prefix), { type: "image/jpeg", lastModified: Date.now() });
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

// ---- scan-mode detection loop -----------------------------------------------------------------

export const FIRST_CHECK_MS = 300;
export const NEXT_CHECK_MS = 250;
export const DETECT_MAX_SIDE = 1280;

export interface DetectionLoop {
  /** The current frame scaled for detection, or undefined while the video has none. */
  frame: () => HTMLCanvasElement | undefined;
  detect: (frame: HTMLCanvasElement) => Promise<boolean>;
  grab: () => Promise<File | undefined>;
  /** Called once with the full-size photo of a successful detection; the loop has ended. */
  found: (file: File) => void;
  timers?: { set: (run: () => void, ms: number) => unknown; clear: (handle: unknown) => void };
}

/** Starts the checks; the returned function ends them. Checks never overlap. */
export function startDetectionLoop(loop: DetectionLoop): () => void {
  const timers = loop.timers ?? {
    set: (run: () => void, ms: number) => setTimeout(run, ms),
    clear: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  let active = true;
  let handle: unknown;
  const schedule = (ms: number) => {
    if (active) handle = timers.set(check, ms);
  };
  const check = async (): Promise<void> => {
    handle = undefined;
    try {
      const frame = loop.frame();
      if (frame && (await loop.detect(frame)) && active) {
        const file = await loop.grab();
        if (active && file) {
          active = false;
          loop.found(file);
          return;
        }
      }
    } catch {
      // A failed check is retried at the next one.
    }
    schedule(NEXT_CHECK_MS);
  };
  schedule(FIRST_CHECK_MS);
  return () => {
    active = false;
    if (handle !== undefined) timers.clear(handle);
  };
}
