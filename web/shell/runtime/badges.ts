// What a file badge shows and its measures (pure; FileBadge.tsx draws it).

import type { ToolBadge } from "../../toolkit/contract";
import { TOOL_LIST } from "./tools";

export type BadgeArt = "lines" | "grid" | "slide" | "image" | "qr";

export interface SheetLook {
  color: string;
  art: BadgeArt;
  label: string;
}

function look(color: string, art: BadgeArt, label: string): SheetLook {
  return { color, art, label };
}

export const BADGE_BY_EXTENSION: Readonly<Record<string, SheetLook>> = {
  pdf: look("#e5484d", "lines", "PDF"),
  doc: look("#2b6cde", "lines", "DOC"),
  docx: look("#2b6cde", "lines", "DOC"),
  txt: look("#6b7a99", "lines", "TXT"),
  xls: look("#1f9d55", "grid", "XLS"),
  xlsx: look("#1f9d55", "grid", "XLS"),
  csv: look("#1f9d55", "grid", "CSV"),
  ppt: look("#e8590c", "slide", "PPT"),
  pptx: look("#e8590c", "slide", "PPT"),
  jpg: look("#0ea5e9", "image", "JPG"),
  jpeg: look("#0ea5e9", "image", "JPG"),
  png: look("#7c3aed", "image", "PNG"),
  heic: look("#0e7490", "image", "HEIC"),
  webp: look("#16a34a", "image", "WEBP"),
  gif: look("#db2777", "image", "GIF"),
  bmp: look("#64748b", "image", "BMP"),
  tiff: look("#a16207", "image", "TIFF"),
  svg: look("#ea580c", "image", "SVG"),
  eps: look("#9333ea", "image", "EPS"),
  img: look("#2563eb", "image", "IMG"),
  qr: look("#16223f", "qr", "QR"),
  b64: look("#475569", "lines", "64"),
  ascii: look("#475569", "lines", "ASC"),
  id: look("#2563eb", "image", "ID"),
  scan: look("#2563eb", "lines", "SCAN"),
};

/** The contrast the white label on a sheet's band must reach. */
export const BAND_LABEL_CONTRAST = 3;

const channel = (v: number) => {
  const c = v / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
};
const rgbOf = (hex: string): [number, number, number] | null => {
  const m = /^#([0-9a-f]{6})$/i.exec(hex);
  if (!m?.[1]) return null;
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
};
const toHex = (rgb: readonly number[]) => "#" + rgb.map((v) => Math.round(v).toString(16).padStart(2, "0")).join("");
/** The contrast of white text on the colour. */
export function whiteContrast(rgb: readonly number[]): number {
  const [r = 0, g = 0, b = 0] = rgb;
  return 1.05 / (0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b) + 0.05);
}

/**
 * The band behind a sheet's label: the sheet's colour, or where white on it stays under
 * `BAND_LABEL_CONTRAST` (the light sky blue of JPG), the same hue darkened just enough.
 */
export function bandColor(color: string): string {
  const rgb = rgbOf(color);
  if (!rgb || whiteContrast(rgb) >= BAND_LABEL_CONTRAST) return color;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 20; i += 1) {
    const k = (lo + hi) / 2;
    if (whiteContrast(rgb.map((v) => Math.round(v * k))) >= BAND_LABEL_CONTRAST) lo = k;
    else hi = k;
  }
  return toHex(rgb.map((v) => v * lo));
}

export type ToolBadgeRow = ToolBadge;

/** The badge each tool declares; a tool without one is drawn from its slug. */
export const BADGE_BY_TOOL: Readonly<Record<string, ToolBadgeRow>> = Object.fromEntries(
  TOOL_LIST.flatMap((tool) => (tool.badge ? [[tool.slug, tool.badge] as const] : [])),
);

const FALLBACK_COLOR = "#2563eb";

/** The one to eight ASCII letters or digits after the last dot at the very end, lower case; else "". */
export function nameExtension(name: string): string {
  const match = /\.([A-Za-z0-9]{1,8})$/.exec(name);
  return match?.[1] ? match[1].toLowerCase() : "";
}

export function sheetLook(key: string): SheetLook {
  const lower = key.toLowerCase();
  return BADGE_BY_EXTENSION[lower] ?? look(FALLBACK_COLOR, "lines", lower.toUpperCase().slice(0, 4));
}

export interface BadgeInput {
  tool?: string;
  ext?: string;
  back?: string;
  action?: string;
  actionColor?: string;
}

export interface ResolvedBadge {
  front: SheetLook;
  back?: SheetLook;
  action?: string;
  actionColor: string;
}

export function toolBadgeRow(slug: string): ToolBadgeRow {
  const row = Object.prototype.hasOwnProperty.call(BADGE_BY_TOOL, slug) ? BADGE_BY_TOOL[slug] : undefined;
  if (row) return row;
  const conversion = /^([a-z0-9]+)-to-([a-z0-9]+)$/.exec(slug);
  if (conversion?.[1] && conversion[2]) return { front: conversion[2], back: conversion[1] };
  return { front: "pdf" };
}

export function resolveBadge(input: BadgeInput): ResolvedBadge {
  const row: ToolBadgeRow =
    input.tool !== undefined
      ? toolBadgeRow(input.tool)
      : { front: input.ext || "pdf", back: input.back, action: input.action, actionColor: input.actionColor };
  const resolved: ResolvedBadge = { front: sheetLook(row.front), actionColor: row.actionColor || FALLBACK_COLOR };
  if (row.back) resolved.back = sheetLook(row.back);
  if (row.action) resolved.action = row.action;
  return resolved;
}

/** Rounds to one decimal, halves up; the tolerance keeps 21.75 from turning into 21.7 in binary. */
export function round1(value: number): number {
  return Math.round(value * 10 + 1e-9) / 10;
}

export interface BadgeGeometry {
  boxWidth: number;
  boxHeight: number;
  sheetHeight: number;
  sheetWidth: number;
  fold: number;
  inset: number;
  bandHeight: number;
  bandBottom: number;
  labelSize: number;
  artTop: number;
  artHeight: number;
  artRadius: number;
  sheetRadius: number;
  slideHeight: number;
  lineGap: number;
  lineHeight: number;
  /** The sheet outline with its top-right corner cut off, as a CSS polygon. */
  outline: string;
  actionSize: number;
  actionOffset: number;
  actionFontSize: number;
}

export function badgeGeometry(size: number, hasBack: boolean, tight: boolean): BadgeGeometry {
  const sheetHeight = round1(hasBack ? size * 0.86 : size);
  const sheetWidth = round1(sheetHeight * 0.78);
  const fold = round1(sheetWidth * 0.28);
  const bandHeight = round1(sheetHeight * 0.24);
  const actionSize = round1(Math.max(12, size * 0.38));
  const cutX = round1(100 - (fold / sheetWidth) * 100);
  const cutY = round1((fold / sheetHeight) * 100);
  return {
    boxWidth: tight && !hasBack ? sheetWidth : round1(size * 0.92),
    boxHeight: size,
    sheetHeight,
    sheetWidth,
    fold,
    inset: round1(sheetWidth * 0.14),
    bandHeight,
    bandBottom: round1(sheetHeight * 0.08),
    labelSize: round1(Math.max(6.5, bandHeight * 0.52)),
    artTop: round1(sheetHeight * 0.16),
    artHeight: round1(sheetHeight * 0.4),
    artRadius: round1(Math.max(1.5, sheetWidth * 0.05)),
    sheetRadius: round1(Math.max(2, sheetWidth * 0.1)),
    slideHeight: round1(sheetHeight * 0.36),
    lineGap: round1(Math.max(1.5, sheetHeight * 0.05)),
    lineHeight: round1(Math.max(1.5, sheetHeight * 0.045)),
    outline: `polygon(0 0, ${cutX}% 0, 100% ${cutY}%, 100% 100%, 0 100%)`,
    actionSize,
    actionOffset: round1(actionSize * 0.2),
    actionFontSize: round1(actionSize * 0.58),
  };
}

/** The qr drawing's 5 × 5 cells, row by row (1 filled). */
export const QR_PATTERN: readonly string[] = ["11101", "01010", "11101", "00101", "10111"];
