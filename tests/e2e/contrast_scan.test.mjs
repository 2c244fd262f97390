// Legibility of the camera tools' pages (scan, ID photo, QR code, text recognition), whose photos
// carry the editors' handles, idle and with a file in the editor: text at rest and under the
// pointer, edges, badges and focus rings (contrast-measure.mjs).
import { describe } from "node:test";

import { contrastSession } from "./contrast-measure.mjs";

describe("contrast of the camera tools' pages", () => {
  contrastSession("scan").toolPages(["smart-scan"]);
});
