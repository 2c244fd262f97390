// Where an online conversion sends each file, by its type: facts each conversion tool declares.

import { SHEET_EXTENSIONS, SLIDES_EXTENSIONS, WORD_EXTENSIONS } from "./office-files";

export interface ConverterRoute {
  path: string;
  exts: readonly string[];
  out: string;
  fields?: Readonly<Record<string, string>>;
}

/** What a conversion takes and where each file goes. */
export interface ConversionFacts {
  /** The first route whose types hold the file's extension takes the file. */
  readonly routes: readonly ConverterRoute[];
  /** The types it takes, as "… isn't a … file" names them. */
  readonly formats: string;
  /** It can write PDF/A. */
  readonly pdfa?: boolean;
}

export const WORD_SLIDES_ROUTE: ConverterRoute = {
  path: "/convert/ppt-to-pdf",
  exts: [...WORD_EXTENSIONS, ...SLIDES_EXTENSIONS],
  out: "pdf",
};

export const SHEET_ROUTE: ConverterRoute = { path: "/convert/xls-to-pdf", exts: SHEET_EXTENSIONS, out: "pdf" };
