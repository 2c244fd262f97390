// The options editor of Scan Document: the shared pages editor in its document mode.

import type { ReactElement } from "react";
import type { ToolEditorProps } from "../../toolkit/contract";
import { ScanPagesEditor } from "../scan-pages";

export default function ScanDocumentEditor(props: ToolEditorProps): ReactElement {
  return <ScanPagesEditor {...props} mode="document" />;
}
