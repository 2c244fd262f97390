// WEBP to PNG.
import { PNG_FORMAT } from "../image-tools-common";
import { createImageConvertEngine } from "../webp-to-jpg/webp-to-jpg";

export default createImageConvertEngine(PNG_FORMAT);
