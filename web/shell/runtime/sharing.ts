// The hooks of sharing. The share sheet helpers and the share panel come with the lazily
// loaded share module; when it cannot be loaded nothing offers sharing.

import type { ComponentType } from "react";
import type { ShareableResult, ShareLinkAnswer, SharePanelProps } from "./share";

export type { ShareableResult, ShareLinkAnswer, SharePanelProps };

export interface ShareModule {
  outputsToFiles(results: readonly ShareableResult[]): File[];
  canShareFiles(files: readonly File[]): boolean;
  shareLinkNatively(path: string, toolName: string): Promise<ShareLinkAnswer>;
  SharePanel: ComponentType<SharePanelProps>;
}

/** The share module, or null when this build has none or it cannot be loaded. */
export async function loadShareModule(): Promise<ShareModule | null> {
  try {
    return await import("./share");
  } catch {
    return null;
  }
}
