// What the tool widget does in the page for its results and samples: a download by a link, the
// share sheet, and the sample files.

import { loadShareModule } from "./sharing";
import { makeSampleFiles, sampleKind } from "./samples";
import type { ResultItem, ToolSession } from "./toolSession";
import type { ToolView } from "./toolTexts";

export function downloadResult(result: ResultItem): void {
  const link = document.createElement("a");
  link.href = result.url;
  link.download = result.name;
  link.rel = "noopener";
  document.body.append(link);
  link.click();
  link.remove();
}

export async function shareResults(session: ToolSession, tool: ToolView): Promise<void> {
  const module = await loadShareModule();
  if (!module) return;
  try {
    await navigator.share({ files: module.outputsToFiles(session.getState().results) });
  } catch (failure) {
    if ((failure as { name?: string } | null)?.name === "AbortError") return;
    const answer = await module.shareLinkNatively(tool.url, tool.name);
    if (answer === "unavailable") session.announce("This browser couldn't share the file. Use Download instead.");
  }
}

export async function addSampleFiles(session: ToolSession, tool: ToolView): Promise<void> {
  const kind = sampleKind(tool);
  if (!kind) return;
  session.setSampleBusy(true);
  try {
    session.addFiles(await makeSampleFiles(kind, tool));
  } catch {
    session.setNotice("The sample file couldn't be created. Use one of your own files.");
  } finally {
    session.setSampleBusy(false);
  }
}
