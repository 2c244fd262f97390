// The editor of the three Office-to-PDF tools: PDF/A output for archiving.

import type { ReactElement } from "react";
import type { ToolEditorProps } from "../shell/registry";

export default function OfficeToPdfEditor({ options, onChange, disabled }: ToolEditorProps): ReactElement {
  return (
    <fieldset className="settings-fieldset">
      <legend className="settings-fieldset-label">PDF settings</legend>
      <label className="checkbox-field">
        <input
          type="checkbox"
          checked={options.pdfa === true}
          disabled={disabled}
          onChange={(event) => {
            const pdfa = event.target.checked;
            onChange((previous) => ({ ...previous, pdfa }));
          }}
        />
        <span className="checkbox-field-text">
          <span className="checkbox-field-label">PDF/A for archiving</span>
          <span className="checkbox-field-hint">Some courts, governments and archives ask for PDF/A.</span>
        </span>
      </label>
    </fieldset>
  );
}

export { OfficeToPdfEditor };
