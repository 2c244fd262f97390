// The options editor of Scan IdCard: the shared pages editor in its id-card mode.

import type { ReactElement } from "react";
import type { ToolEditorProps } from "../../toolkit/contract";
import { ScanPagesEditor } from "../scan-pages";

export default function ScanIdCardEditor(props: ToolEditorProps): ReactElement {
  return <ScanPagesEditor {...props} mode="id-card" />;
}
