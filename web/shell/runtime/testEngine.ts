// The scripted engine of test builds. It is bundled only when the web build is made for the
// test configuration; a test routes one tool's engine to it by setting the script on the window:
//   window.__VORN_TEST_ENGINE__ = { slug, stepMs, steps, fail, late, outputs }
// and reads what each run received from window.__VORN_TEST_ENGINE_LOG__.

import { EngineError, type EngineErrorCode } from "../../toolkit/errors";
import type { RunContext, ToolEngine, ToolOutput } from "../../toolkit/contract";

export interface TestOutputScript {
  name: string;
  type?: string;
  /** UTF-8 content of the blob. */
  content?: string;
  /** The blob is the bytes of this input file. */
  fromInput?: number;
  text?: string;
  note?: string;
  runNote?: string;
  local?: boolean;
}

export interface TestEngineScript {
  slug: string;
  /** Pause before each progress step, in milliseconds. */
  stepMs?: number;
  /** Progress fractions reported in turn, each after `stepMs` or its own pause. */
  steps?: (number | { fraction: number; pauseMs: number })[];
  /** Fail after the steps: an EngineError of this code, or "foreign" for a plain Error. */
  fail?: { code: EngineErrorCode | "foreign"; message?: string };
  /** Ignore the cancellation signal and deliver anyway (an engine that answers late). */
  late?: boolean;
  outputs?: TestOutputScript[];
}

export interface TestRunRecord {
  files: { name: string; size: number; type: string }[];
  text?: string;
  options: Record<string, unknown>;
  quality: number;
  cancelled: boolean;
  delivered: boolean;
}

interface TestGlobals {
  __VORN_TEST_ENGINE__?: TestEngineScript;
  __VORN_TEST_ENGINE_LOG__?: TestRunRecord[];
}

const globals = () => globalThis as unknown as TestGlobals;

export function testEngineScript(slug: string): TestEngineScript | undefined {
  const script = globals().__VORN_TEST_ENGINE__;
  return script && script.slug === slug ? script : undefined;
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function outputOf(script: TestOutputScript, context: RunContext): Promise<ToolOutput> {
  const type = script.type ?? "application/octet-stream";
  const blob =
    script.fromInput !== undefined
      ? new Blob([await context.files[script.fromInput]!.arrayBuffer()], { type })
      : new Blob([script.content ?? ""], { type });
  const output: ToolOutput = { name: script.name, blob };
  for (const key of ["text", "note", "runNote", "local"] as const) {
    if (script[key] !== undefined) (output as unknown as Record<string, unknown>)[key] = script[key];
  }
  return output;
}

const testEngine: ToolEngine = {
  async run(context) {
    const script = globals().__VORN_TEST_ENGINE__ ?? { slug: "" };
    const log = (globals().__VORN_TEST_ENGINE_LOG__ ??= []);
    const record: TestRunRecord = {
      files: context.files.map((f) => ({ name: f.name, size: f.size, type: f.type })),
      options: context.options,
      quality: context.quality,
      cancelled: false,
      delivered: false,
    };
    if (context.text !== undefined) record.text = context.text;
    log.push(record);
    const checkSignal = () => {
      if (!context.signal.aborted) return;
      record.cancelled = true;
      if (!script.late) throw new EngineError("cancelled", "Cancelled.");
    };
    for (const step of script.steps ?? [1]) {
      await pause(typeof step === "number" ? (script.stepMs ?? 0) : step.pauseMs);
      checkSignal();
      context.onProgress(typeof step === "number" ? step : step.fraction);
    }
    await pause(script.stepMs ?? 0);
    checkSignal();
    if (script.fail) {
      if (script.fail.code === "foreign") throw new Error(script.fail.message ?? "engine failure");
      throw new EngineError(script.fail.code, script.fail.message ?? "");
    }
    const outputs = await Promise.all((script.outputs ?? []).map((o) => outputOf(o, context)));
    record.delivered = true;
    return outputs;
  },
};

export default testEngine;
