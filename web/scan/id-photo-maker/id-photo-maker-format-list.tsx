// The ID photo's format list: a search, the common formats and one per country, and the chosen
// format's summary under them.

import { useId, useMemo, useState, type ReactElement } from "react";
import { SettingsPanel } from "../../toolkit/editor-controls";
import type { IdPhotoFormat } from "./formats";
import { formatGroups, formatSummary } from "./id-photo-maker-editor-state";

function FormatOption({ format, selected, onPick, disabled }: { format: IdPhotoFormat; selected: boolean; onPick: () => void; disabled: boolean }) {
  return (
    <li
      role="option"
      aria-selected={selected}
      aria-disabled={disabled || undefined}
      tabIndex={selected ? 0 : -1}
      className={`idphoto-format${selected ? " idphoto-format-selected" : ""}`}
      onClick={() => !disabled && onPick()}
      onKeyDown={(e) => {
        if (!disabled && (e.key === "Enter" || e.key === " ")) {
          e.preventDefault();
          onPick();
        }
      }}
    >
      {format.label}
    </li>
  );
}

interface FormatPanelProps {
  format: IdPhotoFormat;
  disabled: boolean;
  onPick: (spec: string) => void;
}

export function FormatPanel({ format, disabled, onPick }: FormatPanelProps): ReactElement {
  const [search, setSearch] = useState("");
  const searchId = useId();
  const groups = useMemo(() => formatGroups(search, format), [search, format]);
  return (
    <SettingsPanel label="Photo format">
      <label htmlFor={searchId} className="field-label">
        Format
      </label>
      <input id={searchId} type="search" className="idphoto-search" placeholder="Search a country" value={search} onChange={(e) => setSearch(e.target.value)} />
      <ul role="listbox" aria-label="Photo format" className="idphoto-formats">
        {groups.hidden && <FormatOption format={format} selected onPick={() => undefined} disabled={disabled} />}
        <li role="group" aria-label="Common formats">
          <p className="idphoto-group-title" aria-hidden="true">Common formats</p>
          <ul role="none">
            {groups.common.map((f) => (
              <FormatOption key={f.id} format={f} selected={f === format} onPick={() => onPick(f.id)} disabled={disabled} />
            ))}
          </ul>
        </li>
        <li role="group" aria-label="Passport photo by country">
          <p className="idphoto-group-title" aria-hidden="true">Passport photo by country</p>
          <ul role="none">
            {groups.country.map((f) => (
              <FormatOption key={f.id} format={f} selected={f === format} onPick={() => onPick(f.id)} disabled={disabled} />
            ))}
          </ul>
        </li>
      </ul>
      <p className="idphoto-summary">{formatSummary(format)}</p>
    </SettingsPanel>
  );
}
