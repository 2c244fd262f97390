// Remove PDF Pages: one PDF without the marked pages.

import { EngineError } from "../../toolkit/errors";
import type { ToolEngine } from "../../toolkit/contract";
import { pdfBlob, removedName } from "../pdf-tools-common";
import { runSinglePdf } from "../single-pdf-run";

const engine: ToolEngine = {
  async run(context) {
    const file = context.files[0];
    if (!file) throw new EngineError("invalid_file", "Add a PDF to remove pages from.");
    const remove = Array.isArray(context.options.remove) ? (context.options.remove as number[]) : [];
    const result = await runSinglePdf(context, { op: "remove", remove });
    return [{ name: removedName(file.name), blob: pdfBlob(result.outputs[0]!), local: true }];
  },
};

export default engine;
