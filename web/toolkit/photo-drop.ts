import type { ToolTexts } from "./contract";

/** The drop area of the tools that read a photo of a document. */
export const PHOTO_DROP_TEXTS: ToolTexts = {
  dropTitle: "Drop a photo of your document",
  dropHint: "JPG, PNG or HEIC",
};
