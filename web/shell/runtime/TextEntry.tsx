// The typed-text box of the tools that take text: long pastes and drops taken by the widget,
// files dropped on it taken as the drop zone takes them.

import { useId, useMemo, useRef, type ClipboardEvent, type DragEvent, type ReactElement } from "react";
import { dragCarriesFiles, filesOfDrop } from "./fileDrop";
import { insertedText, longPaste, textEntryView } from "./toolTexts";

interface TextEntryProps {
  value: string;
  onChange: (text: string) => void;
  onFiles: (files: File[]) => void;
}

export function TextEntry({ value, onChange, onFiles }: TextEntryProps): ReactElement {
  const id = useId();
  const noteId = useId();
  const view = useMemo(() => textEntryView(value), [value]);
  // A paste too long for the box never reaches it: the text is taken here, the box shows its start.
  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (view.clipped) return;
    const area = event.currentTarget;
    const text = longPaste(value, area.selectionStart, area.selectionEnd, event.clipboardData.getData("text/plain"));
    if (text === null) return;
    event.preventDefault();
    onChange(text);
  };
  // Text dragged in from elsewhere is taken as a paste is, whatever its length: the web view
  // lays a long dropped line out as slowly as a pasted one. A drag out of the box itself stays
  // the web view's own move.
  const draggingOut = useRef(false);
  const takesDrop = (data: DataTransfer | null): data is DataTransfer =>
    !!data && !view.clipped && !draggingOut.current && !dragCarriesFiles(data.types) && Array.from(data.types).includes("text/plain");
  // Files dragged from a file manager onto the box are taken as the drop zone takes them: the
  // box would only get their addresses, which the web view strips.
  const takesFiles = (data: DataTransfer | null): boolean => !!data && !draggingOut.current && dragCarriesFiles(data.types);
  const onDragOver = (event: DragEvent<HTMLTextAreaElement>) => {
    if (!takesDrop(event.dataTransfer) && !takesFiles(event.dataTransfer)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  };
  const onDrop = (event: DragEvent<HTMLTextAreaElement>) => {
    if (takesFiles(event.dataTransfer)) {
      event.preventDefault();
      const files = filesOfDrop(event);
      if (files.length > 0) onFiles(files);
      return;
    }
    if (!takesDrop(event.dataTransfer)) return;
    event.preventDefault();
    const area = event.currentTarget;
    onChange(insertedText(value, area.selectionStart, area.selectionEnd, event.dataTransfer.getData("text/plain")));
  };
  return (
    <div className="text-entry">
      <label htmlFor={id} className="text-entry-label">
        Or type or paste text
      </label>
      <textarea
        id={id}
        rows={6}
        spellCheck={false}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        placeholder="Type or paste text here"
        value={view.shown}
        readOnly={view.clipped}
        aria-describedby={view.clipped ? noteId : undefined}
        onPaste={onPaste}
        onDragStart={() => (draggingOut.current = true)}
        onDragEnd={() => (draggingOut.current = false)}
        onDragOver={onDragOver}
        onDrop={onDrop}
        onChange={(event) => onChange(event.target.value)}
      />
      {view.clipped && (
        <p className="text-entry-note" id={noteId}>
          {view.note}{" "}
          <button type="button" className="card-text-button focus-ring" onClick={() => onChange("")}>
            Clear text
          </button>
        </p>
      )}
    </div>
  );
}
