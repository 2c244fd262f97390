// HEIC to WEBP.
import { createHeicEngine } from "../heic-engine";

export default createHeicEngine("image/webp", "webp");
