// HEIC to PNG.
import { createHeicEngine } from "../heic-engine";

export default createHeicEngine("image/png", "png");
