// Scan QR code: one text file per photo with what each of its codes holds.

import type { ToolEngine, ToolOutput } from "../../toolkit/contract";
import { runEach } from "../../toolkit/batch";
import { EngineError } from "../../toolkit/errors";
import { baseName, textResult } from "../../toolkit/names";
import { NO_QR, parseQrPayload, qrPayloadText, readQrCodes } from "../scan-qr";

export function noCodeMessage(names: readonly string[]): string {
  return names.length === 1
    ? `We couldn't find a QR code in ${names[0]}. Use a sharp photo with the whole code in view, or scan it with the live camera.`
    : "We couldn't find a QR code in these images. Use sharp photos with the whole code in view, or scan with the live camera.";
}

/** The text file of one photo: each code's text, an empty line between codes. */
export function qrFileText(texts: readonly string[]): string {
  return texts.length === 0 ? NO_QR : texts.map((t) => qrPayloadText(parseQrPayload(t))).join("\n\n");
}

const engine: ToolEngine = {
  async run(context): Promise<ToolOutput[]> {
    const found = await runEach(context.files, context, (file) => readQrCodes(file));
    if (found.every((texts) => texts.length === 0)) {
      throw new EngineError("invalid_file", noCodeMessage(context.files.map((f) => f.name)));
    }
    return context.files.map((file, i) => ({ ...textResult(`${baseName(file.name)}-qr.txt`, qrFileText(found[i]!)), local: true }));
  },
};

export default engine;
