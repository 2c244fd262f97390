// ID photo maker's editor: the camera, the format list, the live preview with crop steps, the
// background and the print sheet.

import type { ReactElement } from "react";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps, ToolOptions } from "../../toolkit/contract";
import { CameraCapture } from "../../toolkit/camera";
import { sheetChoice } from "./id-photo-maker";
import { normaliseIdPhotoOptions } from "./composition";
import { findFormat } from "./formats";
import { BackgroundPanel } from "./id-photo-maker-background";
import { useIdPhotoPreview, usePhotoAnalysis } from "./id-photo-maker-editor-hooks";
import { analysisBlock } from "./id-photo-maker-editor-state";
import { FormatPanel } from "./id-photo-maker-format-list";
import { PreviewPanel } from "./id-photo-maker-preview";

export const NOTICE =
  "Vorn applies the size and background for the format you pick, but final acceptance rests with the issuing authority. Check the current official requirements for your country before you submit.";

export default function IdPhotoEditor({ files, options, onChange, disabled, onAddFiles }: ToolEditorProps): ReactElement {
  const file = files[0];
  const format = findFormat(options.spec);
  const normal = normaliseIdPhotoOptions(options);
  const patch = (change: ToolOptions) => onChange((previous: ToolOptions) => ({ ...previous, ...change }));

  const analysis = usePhotoAnalysis(file);
  useBlocked(analysisBlock(analysis), options, onChange);
  const ready = analysis.status === "ready" ? analysis.analysis : null;
  const { preview, making } = useIdPhotoPreview(ready, format, normal);

  if (!file) {
    return (
      <CameraCapture
        mode="photo"
        facing="user"
        startLabel="Use this computer's camera"
        filePrefix="id-photo"
        hint="Face the camera straight on, in even light, with a plain wall behind you."
        onFile={(photo) => onAddFiles([photo])}
        disabled={disabled}
      />
    );
  }

  return (
    <div className="idphoto-editor">
      <FormatPanel format={format} disabled={disabled} onPick={(spec) => patch({ spec })} />
      <PreviewPanel format={format} analysis={analysis} preview={preview} making={making} crop={normal} stepsOff={disabled || !ready} onCrop={patch} />
      <BackgroundPanel format={format} background={normal.background} sheet={sheetChoice(options.sheet)} disabled={disabled} onChange={patch} />
      <p className="idphoto-notice">{NOTICE}</p>
    </div>
  );
}
