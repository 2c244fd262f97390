// Extract Text (OCR)'s editor: the in-page camera where the computer has a fine pointer.

import { useState, type ReactElement } from "react";
import type { ToolEditorProps } from "../../toolkit/contract";
import { CameraCapture, hasFinePointer } from "../../toolkit/camera";

export default function ExtractTextOcrEditor({ files, disabled, onAddFiles }: ToolEditorProps): ReactElement | null {
  const [fine] = useState(hasFinePointer);
  if (!fine) return null;
  return (
    <CameraCapture
      mode="photo"
      startLabel={files.length > 0 ? "Add another photo with this computer's camera" : "Use this computer's camera"}
      filePrefix="text-photo"
      hint="Hold the page flat, fill the frame and keep it in focus."
      disabled={disabled}
      onFile={(file) => onAddFiles([file])}
    />
  );
}
