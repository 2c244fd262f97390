// ASCII Converter: a picture as a text file of characters, one for each small cell.

import type { ToolEngine } from "../../toolkit/contract";
import { runEach } from "../../toolkit/batch";
import { releaseCanvas } from "../../toolkit/canvas";
import { decodeImage } from "../../imaging/image";
import { renameExtension, textResult } from "../../toolkit/names";
import { imageToAscii, normalizeAsciiOptions, prepareAsciiSource, type AsciiSource } from "./ascii-art";

async function workingCopy(file: File): Promise<AsciiSource> {
  const image = await decodeImage(file, file.name);
  try {
    return prepareAsciiSource(image);
  } finally {
    image.close();
  }
}

const engine: ToolEngine = {
  run(context) {
    const options = normalizeAsciiOptions(context.options);
    return runEach(context.files, context, async (file, _index, onProgress) => {
      const source = await workingCopy(file);
      try {
        onProgress(0.5);
        return textResult(renameExtension(file.name, "txt"), imageToAscii(source, options));
      } finally {
        releaseCanvas(source.canvas);
      }
    });
  },
};

export default engine;
