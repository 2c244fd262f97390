// The in-page camera that hands each photo to an editor as a file.

import { Camera } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactElement, type ReactNode, type RefObject } from "react";
import { cameraErrorMessage, DETECT_MAX_SIDE, grabVideoFrame, startDetectionLoop, takeFullPhoto } from "./camera-capture";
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

interface CameraStream {
  state: CameraState;
  error: string;
  videoRef: RefObject<HTMLVideoElement | null>;
  streamRef: RefObject<MediaStream | null>;
  start: () => Promise<void>;
  stop: () => void;
}

/** The camera's stream: started on demand, attached to the video once it exists, stopped on unmount. */
function useCameraStream(facing: "environment" | "user"): CameraStream {
  const [state, setState] = useState<CameraState>("off");
  const [error, setError] = useState("");
  const videoRef = useRef<HTMLVideoElement>(null);
  const streamRef = useRef<MediaStream | null>(null);
  const mounted = useRef(true);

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
      streamRef.current?.getTracks().forEach((track) => track.stop());
      streamRef.current = null;
    };
  }, []);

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

  return { state, error, videoRef, streamRef, start, stop };
}

/** "Photo added." for two seconds after each photo, for screen readers. */
function usePhotoStatus(): { status: string; added: () => void } {
  const [status, setStatus] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const added = () => {
    setStatus("Photo added.");
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setStatus(""), 2000);
  };
  return { status, added };
}

/** While the scan-mode camera is live, checks frames until one shows what `detect` looks for. */
function useScanDetection(
  camera: CameraStream,
  detect: CameraCaptureProps["detect"] | undefined,
  filePrefix: string,
  found: RefObject<(file: File) => void>,
): void {
  const { state, videoRef, stop } = camera;
  useEffect(() => {
    if (state !== "live" || !detect) return;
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
        found.current(file);
      },
    });
    return () => {
      end();
      if (canvas) canvas.width = canvas.height = 0;
      canvas = undefined;
    };
  }, [state, detect, filePrefix, stop, found, videoRef]);
}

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
  const [available] = useState(cameraAvailable);
  const camera = useCameraStream(facing);
  const { state, error, videoRef, streamRef, start, stop } = camera;
  const { status, added } = usePhotoStatus();
  const announce = (file: File) => {
    added();
    onFile(file);
  };
  const announceLatest = useLatest(announce);
  useScanDetection(camera, mode === "scan" ? detect : undefined, filePrefix, announceLatest);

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

