// The chosen files, each with its badge, name, size and remove button.

import type { ReactElement } from "react";
import { X } from "lucide-react";
import { FileBadge } from "./FileBadge";
import type { WidgetItem } from "./toolSession";
import { fileBadgeExt } from "./toolTexts";
import { formatBytes } from "../../toolkit/format";

export function FileList({
  items,
  buttons,
  onRemove,
}: {
  items: readonly WidgetItem[];
  buttons: Map<number, HTMLButtonElement>;
  onRemove: (id: number) => void;
}): ReactElement {
  return (
    <ul className="tool-files" aria-label="Selected files">
      {items.map((item) => (
        <li key={item.id} className="file-row">
          <FileBadge ext={fileBadgeExt(item.file.name)} size={38} tight />
          <span className="file-row-name">{item.file.name}</span>
          <span className="file-row-size">{formatBytes(item.file.size)}</span>
          <button
            type="button"
            className="file-row-remove focus-ring"
            aria-label={`Remove ${item.file.name}`}
            ref={(element) => {
              if (element) buttons.set(item.id, element);
              else buttons.delete(item.id);
            }}
            onClick={() => onRemove(item.id)}
          >
            <X size={16} aria-hidden="true" />
          </button>
        </li>
      ))}
    </ul>
  );
}
