// The per-file runners every local engine is built on: progress, cancellation between files and
// a yield to the page between files.

import type { RunContext, ToolOutput } from "./contract";
import { SKIPPABLE_ERROR_CODES, throwIfAborted, toEngineError, type EngineError } from "./errors";

export type FileOperation<T> = (file: File, index: number, onProgress: (fraction: number, activity?: string) => void) => Promise<T>;

type BatchContext = Pick<RunContext, "signal" | "onProgress">;

const breathe = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

const clamp01 = (value: number): number => (Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0);

async function runFiles<T>(
  files: readonly File[],
  context: BatchContext,
  operation: FileOperation<T>,
  onFailure: (error: EngineError, file: File) => void,
): Promise<T[]> {
  const total = files.length || 1;
  const results: T[] = [];
  context.onProgress(0);
  for (let i = 0; i < files.length; i++) {
    const file = files[i]!;
    throwIfAborted(context.signal);
    try {
      results.push(await operation(file, i, (p, activity) => context.onProgress((i + clamp01(p)) / total, activity)));
    } catch (failure) {
      onFailure(toEngineError(failure, { fileName: file.name }), file);
    }
    context.onProgress((i + 1) / total);
    throwIfAborted(context.signal);
    await breathe();
  }
  return results;
}

/** Strict: one result per file in order; the first failure ends the run. */
export function runEach<T>(files: readonly File[], context: BatchContext, operation: FileOperation<T>): Promise<T[]> {
  return runFiles(files, context, operation, (error) => {
    throw error;
  });
}

export interface FileFailure {
  name: string;
  error: EngineError;
}

export function failureSummary(failures: readonly FileFailure[]): string {
  const k = failures.length;
  const head = k === 1 ? "1 file was not converted." : `${k} files were not converted.`;
  const messages = failures
    .slice(0, 3)
    .map(({ name, error }) => (error.userMessage.includes(name) ? error.userMessage : `${name}: ${error.userMessage}`));
  const tail = k > 3 ? ` And ${k - 3} more.` : "";
  return `${head} ${messages.join(" ")}${tail}`;
}

/** Tolerant: with several files, skippable failures are left out and told in the first result's run note. */
export async function runBatch(
  files: readonly File[],
  context: BatchContext,
  operation: FileOperation<ToolOutput | ToolOutput[]>,
): Promise<ToolOutput[]> {
  const failures: FileFailure[] = [];
  const perFile = await runFiles(files, context, operation, (error, file) => {
    if (files.length === 1 || !SKIPPABLE_ERROR_CODES.has(error.code)) throw error;
    failures.push({ name: file.name, error });
  });
  const results = perFile.flat();
  if (failures.length === 0) return results;
  if (results.length === 0) throw failures[0]!.error;
  results[0] = { ...results[0]!, runNote: failureSummary(failures) };
  return results;
}
