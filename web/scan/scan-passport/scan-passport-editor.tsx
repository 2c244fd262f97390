// The options editor of Scan Passport: the shared pages editor in its passport mode.

import type { ReactElement } from "react";
import type { ToolEditorProps } from "../../toolkit/contract";
import { ScanPagesEditor } from "../scan-pages";

export default function ScanPassportEditor(props: ToolEditorProps): ReactElement {
  return <ScanPagesEditor {...props} mode="passport" />;
}
