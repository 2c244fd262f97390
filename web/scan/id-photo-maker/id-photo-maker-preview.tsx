// The ID photo's preview: the composed photo at the format's shape, the notes on it, and the
// steps that adjust the crop beside them.

import { ArrowDown, ArrowLeft, ArrowRight, ArrowUp, Minus, Plus, RotateCcw, type LucideIcon } from "lucide-react";
import type { ReactElement, ReactNode } from "react";
import { focusRing, SettingsPanel, StatusLine, smallButton } from "../../toolkit/editor-controls";
import type { IdPhotoFormat } from "./formats";
import type { IdPhotoPreview } from "./id-photo-maker-editor-hooks";
import { CROP_STEP_GRID, cropStepAtBound, cropStepChange, type Analysis, type Crop, type CropStep } from "./id-photo-maker-editor-state";

const STEP_BUTTONS: Readonly<Record<CropStep, { label: string; Icon: LucideIcon }>> = {
  smaller: { label: "Smaller head", Icon: Minus },
  up: { label: "Move up", Icon: ArrowUp },
  larger: { label: "Larger head", Icon: Plus },
  left: { label: "Move left", Icon: ArrowLeft },
  reset: { label: "Reset the crop", Icon: RotateCcw },
  right: { label: "Move right", Icon: ArrowRight },
  down: { label: "Move down", Icon: ArrowDown },
};

interface PreviewPanelProps {
  format: IdPhotoFormat;
  analysis: Analysis;
  preview: IdPhotoPreview | null;
  making: boolean;
  crop: Crop;
  /** The steps are off while the tool runs and until the analysis is ready. */
  stepsOff: boolean;
  onCrop: (change: Partial<Crop>) => void;
}

export function PreviewPanel({ format, analysis, preview, making, crop, stepsOff, onCrop }: PreviewPanelProps): ReactElement {
  const notes = preview?.notes ?? [];
  return (
    <SettingsPanel label="Preview">
      <div className="idphoto-preview" style={{ aspectRatio: `${format.widthPx} / ${format.heightPx}` }}>
        {analysis.status === "running" && <StatusLine>Finding your face… The face detection model loads the first time (about 1.5 MB).</StatusLine>}
        {analysis.status === "failed" && <StatusLine tone="warning">{analysis.message}</StatusLine>}
        {analysis.status === "ready" && !preview && making && <StatusLine>Making the preview…</StatusLine>}
        {preview && <img src={preview.url} alt={`Preview of your ${format.label} photo`} />}
      </div>
      <div className="idphoto-preview-foot">
        {/* Beside the steps, in a box of their height that scrolls when they need more: the notes
            come seconds after the photo, and must not push down what follows. */}
        <div className="idphoto-notes">
          {notes.length > 0 && (
            <div className={`idphoto-notes-list ${focusRing}`} role="group" aria-label="Notes on your photo" tabIndex={0}>
              {notes.map((note) => (
                <StatusLine key={note} tone="warning">
                  {note}
                </StatusLine>
              ))}
            </div>
          )}
        </div>
        <CropSteps crop={crop} stepsOff={stepsOff} onCrop={onCrop} />
      </div>
    </SettingsPanel>
  );
}

function CropSteps({ crop, stepsOff, onCrop }: { crop: Crop; stepsOff: boolean; onCrop: (change: Partial<Crop>) => void }): ReactElement {
  return (
    <div role="group" aria-label="Adjust the crop" className="idphoto-adjust">
      <p className="field-label">Adjust</p>
      <div className="idphoto-adjust-grid">
        {CROP_STEP_GRID.map((step, cell) => {
          if (step === null) return <span key={cell} />;
          const { label, Icon } = STEP_BUTTONS[step];
          return (
            <IconButton key={cell} label={label} disabled={stepsOff || cropStepAtBound(step, crop)} onClick={() => onCrop(cropStepChange(step, crop))}>
              <Icon size={16} aria-hidden="true" />
            </IconButton>
          );
        })}
      </div>
    </div>
  );
}

function IconButton({ label, onClick, disabled, children }: { label: string; onClick: () => void; disabled: boolean; children: ReactNode }) {
  return (
    <button type="button" className={smallButton} aria-label={label} title={label} onClick={onClick} disabled={disabled}>
      {children}
    </button>
  );
}
