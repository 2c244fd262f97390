// The hooks of the sample files. `sampleKind` and `sampleFiles` are small and always here; the
// files themselves come from the lazily loaded sample module (`makeSample`), loaded when the
// button is first pressed.

import type { SampleKind } from "./sample";

export type { SampleKind };

/** "pdf" for a local tool whose accept text is exactly ".pdf"; none otherwise. */
export function sampleKind(tool: { engine: string; accept: string }): SampleKind | undefined {
  return tool.engine !== "server" && tool.accept.toLowerCase() === ".pdf" ? "pdf" : undefined;
}

/** The files made by `makeSample`, held weakly; runs on these alone are not recorded. */
export const sampleFiles: WeakSet<File> = new WeakSet();

export function isSampleFile(file: File): boolean {
  return sampleFiles.has(file);
}

/** Whether the tool's drop zone offers "Try a sample file". */
export function offersSample(tool: { engine: string; accept: string }): boolean {
  return sampleKind(tool) !== undefined;
}

export type MakeSample = (kind: SampleKind, tool: { slug: string }) => File[] | Promise<File[]>;

/** The sample files for a tool, each put into `sampleFiles`. */
export async function makeSampleFiles(kind: SampleKind, tool: { slug: string }): Promise<File[]> {
  const { makeSample } = await import("./sample");
  const make: MakeSample = makeSample;
  const files = await make(kind, tool);
  for (const file of files) sampleFiles.add(file);
  return files;
}
