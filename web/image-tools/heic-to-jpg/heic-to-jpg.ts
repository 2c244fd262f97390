// HEIC to JPG.

import { createHeicEngine } from "../heic-engine";

export default createHeicEngine("image/jpeg", "jpg");
