// Legibility of the pages of the PDF and image tools, idle and with a file in the editor:
// text at rest and under the pointer, edges, badges and focus rings (contrast-measure.mjs).
import { describe } from "node:test";

import { contrastSession } from "./contrast-measure.mjs";

describe("contrast of the PDF and image tools' pages", () => {
  contrastSession("pdf-image").toolPages(["pdf-tools", "image-tools"]);
});
