// The editor of the three Office-to-PDF tools: PDF/A output for archiving.

import type { ReactElement } from "react";
import type { ToolEditorProps } from "../toolkit/contract";
import { CheckboxField, SettingsFieldset } from "../toolkit/settings-fields";

export default function OfficeToPdfEditor({ options, onChange, disabled }: ToolEditorProps): ReactElement {
  return (
    <SettingsFieldset label="PDF settings">
      <CheckboxField
        label="PDF/A for archiving"
        hint="Some courts, governments and archives ask for PDF/A."
        checked={options.pdfa === true}
        disabled={disabled}
        onChange={(pdfa) => onChange((previous) => ({ ...previous, pdfa }))}
      />
    </SettingsFieldset>
  );
}

export { OfficeToPdfEditor };
