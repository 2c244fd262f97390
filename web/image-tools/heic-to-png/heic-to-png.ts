// HEIC to PNG.
import { createHeicEngine } from "../heic-to-jpg/heic-to-jpg";

export default createHeicEngine("image/png", "png");
