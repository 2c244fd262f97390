// HEIC to WEBP.
import { createHeicEngine } from "../heic-to-jpg/heic-to-jpg";

export default createHeicEngine("image/webp", "webp");
