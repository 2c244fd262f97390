// The file types the Office conversions take, by kind.

export const WORD_EXTENSIONS: readonly string[] = [".doc", ".docx", ".docm", ".dotx", ".odt", ".rtf", ".pages"];
export const SLIDES_EXTENSIONS: readonly string[] = [".ppt", ".pptx", ".pptm", ".potx", ".pps", ".ppsx", ".odp"];
export const SHEET_EXTENSIONS: readonly string[] = [".xls", ".xlsx", ".xlsm", ".xlsb", ".ods", ".csv", ".numbers"];

export const WORD_ACCEPT = WORD_EXTENSIONS.join(",");
export const SLIDES_ACCEPT = SLIDES_EXTENSIONS.join(",");
export const SHEET_ACCEPT = SHEET_EXTENSIONS.join(",");
export const OFFICE_ACCEPT = [...WORD_EXTENSIONS, ...SLIDES_EXTENSIONS, ...SHEET_EXTENSIONS].join(",");
