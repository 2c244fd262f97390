// The contract between the tool page and every tool: what a run receives and gives back, what an
// options editor receives, and the facts a tool declares beside its code.

export type ToolOptions = Record<string, unknown>;

export interface ToolOutput {
  name: string;
  blob: Blob;
  text?: string;
  note?: string;
  runNote?: string;
  local?: boolean;
}

export type RunStage = "upload" | "process";

export interface RunContext {
  files: File[];
  text?: string;
  options: ToolOptions;
  quality: 0 | 1 | 2;
  signal: AbortSignal;
  /** `activity` names a stage that reports no progress of its own while it runs; the next call without one ends it. */
  onProgress: (fraction: number, activity?: string) => void;
  onStage: (stage: RunStage) => void;
}

export interface ToolEngine {
  run(context: RunContext): Promise<ToolOutput[]>;
}

export type OptionsUpdate = ToolOptions | ((previous: ToolOptions) => ToolOptions);

/** The properties an options editor receives from the tool page (`ToolEditor`). */
export interface ToolEditorProps {
  files: File[];
  options: ToolOptions;
  onChange: (update: OptionsUpdate) => void;
  disabled: boolean;
  text: string;
  onTextChange?: (text: string) => void;
  onAddFiles: (files: File[]) => void;
  onRemoveFile: (index: number) => void;
  onMoveFile: (from: number, to: number) => void;
  /** Says a line through the tool page's polite live region. */
  announce?: (text: string) => void;
}

export type ToolEditor = (props: ToolEditorProps) => unknown;

/** Where a tool's run happens: on this computer, or on the conversion service. */
export type EngineKind = "browser" | "server";

/** How the tool page runs a tool: its loaders, file limits and default options. */
export interface ToolRunFacts {
  editor?: () => Promise<ToolEditor>;
  /** The editor is shown before any file is chosen. */
  idleEditor?: boolean;
  maxFiles: number;
  quality?: boolean;
  /** The editor draws the file list itself. */
  ownsFileList?: boolean;
  /** The run waits until the editor has opened the PDF. */
  pdfReady?: boolean;
  autoRun?: boolean;
  input?: "files-or-text";
  /** Releases what the tool's modules keep between runs. */
  reset?: () => Promise<void>;
  defaultOptions?: ToolOptions;
}

/** A tool's file badge: the sheet in front (an extension), the one behind, and an action sign. */
export interface ToolBadge {
  front: string;
  back?: string;
  action?: string;
  actionColor?: string;
}

/** What the tool page says of a tool where the texts drawn from its other facts don't fit. */
export interface ToolTexts {
  /** The drop area's title, in place of "Drop … here". */
  readonly dropTitle?: string;
  /** What "Drop … here" names when the accepted types don't say it. */
  readonly dropNoun?: string;
  /** The line under the drop title, in place of the types and limits. */
  readonly dropHint?: string;
  /** The results heading, in place of the panel's own. */
  readonly resultsHeading?: string;
  /** The results note of a run on this computer. */
  readonly localNote?: string;
  /** The results note of a run that went through the conversion service. */
  readonly serverNote?: string;
}

/** A sample file a tool offers: its name, page count and title label. */
export interface SampleFileSpec {
  name: string;
  pages: number;
  label?: string;
}

/** One tool, as its folder declares it: its catalogue row and, where it runs here, how. */
export interface ToolDefinition {
  readonly slug: string;
  readonly name: string;
  readonly categorySlug: string;
  readonly verb: string;
  readonly accept: string;
  readonly from?: string;
  readonly to?: string;
  readonly related: readonly [string, string, string];
  readonly engine: EngineKind;
  /** An online tool that reads what it can on this computer and sends only the rest. */
  readonly partlyLocal?: boolean;
  /** Drawn from the slug when absent: a conversion shows its two types, anything else a PDF sheet. */
  readonly badge?: ToolBadge;
  /** The files "Try a sample file" gives a tool that offers them; one one-page PDF when absent. */
  readonly samples?: readonly SampleFileSpec[];
  /** The page's texts where the general ones don't fit. */
  readonly texts?: ToolTexts;
  /** Its result, a PDF, is shown in the viewer; it takes one file a run. */
  readonly preview?: boolean;
  /** Opening is all it does: the results show the viewer alone, and an opening is no run to count. */
  readonly openOnly?: boolean;
  /** Loads the tool's engine: its own module's default export, or the conversion service's. */
  readonly load: () => Promise<ToolEngine>;
  /** How the tool page runs it; without these the page runs it with the general limits. */
  readonly run?: ToolRunFacts;
}
