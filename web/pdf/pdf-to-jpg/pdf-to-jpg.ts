// PDF to JPG: each page as a JPEG.

import { createPdfToImageEngine } from "../pdf-to-image-engine";

export default createPdfToImageEngine("image/jpeg", "jpg");
