// The ID photo's background and printing: the background colours with their swatches, and the
// print sheet made beside the photo.

import type { ReactElement } from "react";
import type { ToolOptions } from "../../toolkit/contract";
import { SegmentedControl, SettingsPanel } from "../../toolkit/editor-controls";
import type { SheetChoice } from "./id-photo-maker";
import type { IdPhotoFormat } from "./formats";
import { backgroundChoices, chosenBackground } from "./id-photo-maker-editor-state";

interface BackgroundPanelProps {
  format: IdPhotoFormat;
  background: string;
  sheet: SheetChoice;
  disabled: boolean;
  onChange: (change: ToolOptions) => void;
}

export function BackgroundPanel({ format, background, sheet, disabled, onChange }: BackgroundPanelProps): ReactElement {
  const backgrounds = backgroundChoices(format);
  const chosen = chosenBackground(backgrounds, background);
  return (
    <SettingsPanel label="Background and printing">
      <div role="radiogroup" aria-label="Background" className="idphoto-backgrounds">
        <p className="field-label" aria-hidden="true">Background</p>
        {backgrounds.map((b) => (
          <label key={b.value} className="idphoto-background">
            <input type="radio" name="idphoto-background" checked={chosen === b.value} disabled={disabled} onChange={() => onChange({ background: b.value })} />
            {b.swatch && <span className="idphoto-swatch" style={{ background: b.swatch }} aria-hidden="true" />}
            {b.label}
          </label>
        ))}
      </div>
      <SegmentedControl<SheetChoice>
        label="Also make"
        options={[
          { value: "none", label: "Digital photo only" },
          { value: "4x6", label: "4x6 in print (JPG)" },
          { value: "a4", label: "A4 print sheet (PDF)" },
        ]}
        value={sheet}
        onChange={(sheet) => onChange({ sheet })}
        disabled={disabled}
      />
    </SettingsPanel>
  );
}
