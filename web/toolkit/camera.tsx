// The in-page camera that hands each photo to an editor as a file.

import { Camera } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactElement, type ReactNode } from "react";
import { useLatest } from "./use-latest";
import { smallButton } from "./editor-controls";

// ---- camera facts and texts -------------------------------------------------------------------

export function cameraAvailable(): boolean {
  const media = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
  return typeof media?.getUserMedia === "function" && globalThis.isSecureContext === true;
}

export function hasFinePointer(): boolean {
  try {
    return globalThis.matchMedia("(pointer: fine)").matches;
  } catch {
    return false;
  }
}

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

// ---- CameraCapture ------------------------------------------------------------------------------

export interface CameraCaptureProps {
  mode: "photo" | "scan";
  facing?: "environment" | "user";
  startLabel: string;
  shutterLabel?: string;
  filePrefix: string;
  hint?: ReactNode;
  onFile: (file: File) => void;
  detect?: (frame: HTMLCanvasElement) => Promise<boolean>;
  disabled?: boolean;
}

type CameraState = "off" | "starting" | "live";

export function CameraCapture({
  mode,
  facing = "environment",
  startLabel,
  shutterLabel = "Take photo",
  filePrefix,
  hint,
  onFile,
  detect,
  disabled = false,
}: CameraCaptureProps): ReactElement | null {
  const [state, setState] = useState<CameraState>("off");
  const [error, setError] = useState("");
  const [status, setStatus] = useState("");
  const videoRef = useRef<HTMLVideoElement>(null);
  const streamRef = useRef<MediaStream | null>(null);
  const mounted = useRef(true);
  const statusTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const [available] = useState(cameraAvailable);

  const stop = useCallback(() => {
    streamRef.current?.getTracks().forEach((track) => track.stop());
    streamRef.current = null;
    if (videoRef.current) videoRef.current.srcObject = null;
    if (mounted.current) setState("off");
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(statusTimer.current);
      streamRef.current?.getTracks().forEach((track) => track.stop());
      streamRef.current = null;
    };
  }, []);

  const announce = (file: File) => {
    setStatus("Photo added.");
    clearTimeout(statusTimer.current);
    statusTimer.current = setTimeout(() => setStatus(""), 2000);
    onFile(file);
  };
  const announceLatest = useLatest(announce);

  const start = async () => {
    setError("");
    setState("starting");
    try {
      const stream = await navigator.mediaDevices.getUserMedia({
        audio: false,
        video: { facingMode: { ideal: facing }, width: { ideal: 3840 }, height: { ideal: 2160 } },
      });
      if (!mounted.current) {
        stream.getTracks().forEach((track) => track.stop());
        return;
      }
      streamRef.current = stream;
      setState("live");
    } catch (failure) {
      if (!mounted.current) return;
      setState("off");
      setError(cameraErrorMessage(failure));
    }
  };

  // Attach the stream once the video element exists.
  useEffect(() => {
    const video = videoRef.current;
    if (state !== "live" || !video || !streamRef.current) return;
    video.srcObject = streamRef.current;
    video.play().catch(() => undefined);
  }, [state]);

  useEffect(() => {
    if (state !== "live" || mode !== "scan" || !detect) return;
    let canvas: HTMLCanvasElement | undefined = document.createElement("canvas");
    const end = startDetectionLoop({
      frame: () => {
        const video = videoRef.current;
        if (!video || !video.videoWidth || !video.videoHeight || !canvas) return undefined;
        const scale = Math.min(1, DETECT_MAX_SIDE / Math.max(video.videoWidth, video.videoHeight));
        canvas.width = Math.round(video.videoWidth * scale);
        canvas.height = Math.round(video.videoHeight * scale);
        canvas.getContext("2d")?.drawImage(video, 0, 0, canvas.width, canvas.height);
        return canvas;
      },
      detect,
      grab: () => (videoRef.current ? grabVideoFrame(videoRef.current, filePrefix) : Promise.resolve(undefined)),
      found: (file) => {
        stop();
        announceLatest.current(file);
      },
    });
    return () => {
      end();
      if (canvas) canvas.width = canvas.height = 0;
      canvas = undefined;
    };
  }, [state, mode, detect, filePrefix, stop, announceLatest]);

  const shutter = async () => {
    const video = videoRef.current;
    const stream = streamRef.current;
    if (!video || !stream) return;
    const file = (await takeFullPhoto(stream, video, filePrefix)) ?? (await grabVideoFrame(video, filePrefix));
    if (file) announce(file);
  };

  if (!available) return null;
  if (state === "off") {
    return (
      <div className="camera-capture">
        <button type="button" className={smallButton} onClick={() => void start()} disabled={disabled}>
          <Camera aria-hidden="true" size={16} /> {startLabel}
        </button>
        {error && <p role="alert" className="camera-error">{error}</p>}
        <span className="sr-only" aria-live="polite">{status}</span>
      </div>
    );
  }
  return (
    <div className="camera-capture camera-live">
      <div className="camera-stage">
        <video
          ref={videoRef}
          playsInline
          muted
          autoPlay
          aria-label={mode === "scan" ? "Live camera view, scanning for a QR code" : "Live camera view"}
          style={facing === "user" ? { transform: "scaleX(-1)" } : undefined}
        />
        {mode === "scan" && state === "live" && <div className="camera-aim" aria-hidden="true" />}
        {state === "starting" && <div className="camera-overlay">Starting the camera…</div>}
      </div>
      {hint && <p className="camera-hint">{hint}</p>}
      <div className="camera-buttons">
        {mode === "photo" && (
          <button type="button" className={smallButton} onClick={() => void shutter()} disabled={state !== "live" || disabled}>
            <Camera aria-hidden="true" size={16} /> {shutterLabel}
          </button>
        )}
        <button type="button" className={smallButton} onClick={stop}>
          Close camera
        </button>
      </div>
      <span className="sr-only" aria-live="polite">{status}</span>
    </div>
  );
}

