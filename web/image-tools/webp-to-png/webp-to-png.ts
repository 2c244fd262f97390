// WEBP to PNG.
import { PNG_FORMAT } from "../image-tools-common";
import { createImageConvertEngine } from "../image-convert-engine";

export default createImageConvertEngine(PNG_FORMAT);
