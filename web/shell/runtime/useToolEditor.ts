// The tool's editor module, loaded the first time the widget is to show it.

import { useEffect, useRef, useState, type ComponentType } from "react";
import type { ToolEditorProps } from "../../toolkit/contract";
import type { ToolRegistryEntry } from "./registry";

export type LoadedEditor = { component: ComponentType<ToolEditorProps> };

/** The editor module: loaded the first time it is to be shown, kept for the page's life. */
export function useToolEditor(entry: ToolRegistryEntry | undefined, wanted: boolean): { editor: LoadedEditor | null; editorFailed: boolean } {
  const [editor, setEditor] = useState<LoadedEditor | null>(null);
  const [editorFailed, setEditorFailed] = useState(false);
  const editorAsked = useRef(false);
  useEffect(() => {
    if (!wanted || editorAsked.current || !entry?.editor) return;
    editorAsked.current = true;
    entry.editor().then(
      (component) => setEditor({ component: component as ComponentType<ToolEditorProps> }),
      (failure) => {
        console.error("[tool-widget] editor", failure);
        setEditorFailed(true);
      },
    );
  }, [wanted, entry]);
  return { editor, editorFailed };
}
