// PDF to PNG: the engine of PDF to JPG writing PNG; white stands behind transparent areas.

import { createPdfToImageEngine } from "../pdf-to-image-engine";

export default createPdfToImageEngine("image/png", "png");
