// Split PDF: every page, typed ranges or picked pages of one PDF, each group its own file.

import { EngineError } from "../../toolkit/errors";
import type { ToolEngine } from "../../toolkit/contract";
import { runSinglePdf } from "../single-pdf-run";
import { pdfBlob, splitName, type SplitSpec } from "../pdf-tools-common";

export function splitSpec(options: Record<string, unknown>): SplitSpec {
  const mode = options.mode ?? "every";
  if (mode === "ranges") return { mode: "ranges", ranges: typeof options.ranges === "string" ? options.ranges : "" };
  if (mode === "pick") return { mode: "pick", pages: Array.isArray(options.picked) ? (options.picked as number[]) : [] };
  return { mode: "every" };
}

const engine: ToolEngine = {
  async run(context) {
    const file = context.files[0];
    if (!file) throw new EngineError("invalid_file", "Add a PDF to split.");
    const result = await runSinglePdf(context, { op: "split", split: splitSpec(context.options) });
    return result.outputs.map((output, i) => ({
      name: splitName(file.name, result.groups?.[i] ?? [i + 1]),
      blob: pdfBlob(output),
      local: true,
    }));
  },
};

export default engine;
