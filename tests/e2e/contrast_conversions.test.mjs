// Legibility of the pages of the conversions and the utilities, idle and with a file in the editor:
// text at rest and under the pointer, edges, badges and focus rings (contrast-measure.mjs).
import { describe } from "node:test";

import { contrastSession } from "./contrast-measure.mjs";

describe("contrast of the conversions' and the utilities' pages", () => {
  contrastSession("conversions").toolPages(["conversion", "utilities"]);
});
