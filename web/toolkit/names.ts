// Output file names and plain-text results; tools name their outputs only through these.

import type { ToolOutput } from "./contract";

export const OUTPUT_MIME = { pdf: "application/pdf", txt: "text/plain;charset=utf-8" } as const;

/** A chosen file's identity: name|size|lastModified. */
export function fileKey(file: Pick<File, "name" | "size" | "lastModified">): string {
  return `${file.name}|${file.size}|${file.lastModified}`;
}

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot).toLowerCase() : "";
}

export function baseName(name: string): string {
  const leaf = name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1);
  const dot = leaf.lastIndexOf(".");
  const stem = (dot > 0 ? leaf.slice(0, dot) : leaf).trim();
  return stem === "" ? "file" : stem;
}

function bareExtension(extension: string): string {
  return extension.startsWith(".") ? extension.slice(1) : extension;
}

export function renameExtension(name: string, extension: string): string {
  return `${baseName(name)}.${bareExtension(extension)}`;
}

export function suffixedName(name: string, suffix: string, extension: string): string {
  return `${baseName(name)}-${suffix}.${bareExtension(extension)}`;
}

export function padIndex(index: number, total: number): string {
  return String(index).padStart(String(total).length, "0");
}

export function textResult(name: string, text: string): ToolOutput {
  return { name, blob: new Blob([text], { type: OUTPUT_MIME.txt }), text };
}
