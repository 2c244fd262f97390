// ASCII Converter: a picture as a text file of characters, one for each small cell.

import type { ToolEngine } from "../../toolkit/contract";
import { runEach } from "../../toolkit/batch";
import { fittedPicture } from "../../imaging/imaging-client";
import { renameExtension, textResult } from "../../toolkit/names";
import { ASCII_SOURCE_MAX, imageToAscii, normalizeAsciiOptions } from "./ascii-art";

const engine: ToolEngine = {
  run(context) {
    const options = normalizeAsciiOptions(context.options);
    return runEach(context.files, context, async (file, _index, onProgress) => {
      const box = { maxWidth: ASCII_SOURCE_MAX, maxHeight: ASCII_SOURCE_MAX };
      const source = await fittedPicture(file, file.name, box, { signal: context.signal });
      try {
        onProgress(0.5);
        return textResult(renameExtension(file.name, "txt"), imageToAscii(source, options));
      } finally {
        source.bitmap.close();
      }
    });
  },
};

export default engine;
