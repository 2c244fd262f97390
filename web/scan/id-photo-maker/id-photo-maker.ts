// ID photo maker: one portrait made into a passport or visa photo, with an optional print sheet.

import type { ToolEngine, ToolOutput } from "../../toolkit/contract";
import { runEach } from "../../toolkit/batch";
import { releaseCanvas } from "../../toolkit/canvas";
import { composeIdPhoto, normaliseIdPhotoOptions } from "./composition";
import { getPhotoAnalysis } from "./face";
import { findFormat, type IdPhotoFormat } from "./formats";
import { encodeIdPhoto, idPhotoStem, makeA4Sheet, makePrintSheet4x6 } from "./output";

export type SheetChoice = "none" | "4x6" | "a4";

export const sheetChoice = (value: unknown): SheetChoice => (value === "4x6" || value === "a4" ? value : "none");

/** Said when even the lowest quality leaves the photo above the format's limit. */
export function overLimitNote(size: number, format: IdPhotoFormat): string {
  return `The photo is ${Math.ceil(size / 1024)} KB even at the lowest quality, over this format's ${format.maxKb} KB limit. Check whether a larger file is accepted, or use a photo with a plainer background.`;
}

const engine: ToolEngine = {
  async run(context): Promise<ToolOutput[]> {
    const format = findFormat(context.options.spec);
    const options = normaliseIdPhotoOptions(context.options);
    const sheet = sheetChoice(context.options.sheet);
    const [outputs] = await runEach(context.files.slice(0, 1), context, async (file, _index, onProgress) => {
      onProgress(0.05);
      const analysis = await getPhotoAnalysis(file);
      onProgress(0.6);
      const composed = composeIdPhoto(analysis, format, options);
      try {
        const stem = idPhotoStem(format);
        const photo = await encodeIdPhoto(composed.canvas, format);
        onProgress(0.8);
        const first: ToolOutput = { name: `${stem}.jpg`, blob: photo, local: true };
        if (photo.size > format.maxKb * 1024) first.runNote = overLimitNote(photo.size, format);
        const results: ToolOutput[] = [first];
        if (sheet === "4x6") {
          results.push({ name: `${stem}-print-4x6in.jpg`, blob: await makePrintSheet4x6(composed.canvas, format), local: true });
        }
        if (sheet === "a4") results.push({ name: `${stem}-print-A4.pdf`, blob: await makeA4Sheet(photo, format), local: true });
        return results;
      } finally {
        releaseCanvas(composed.canvas);
      }
    });
    return outputs ?? [];
  },
};

export default engine;
