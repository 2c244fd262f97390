// WEBP to JPG.

import { JPEG_FORMAT } from "../image-tools-common";
import { createImageConvertEngine } from "../image-convert-engine";

export default createImageConvertEngine(JPEG_FORMAT);
