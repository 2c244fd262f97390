// Paper sizes in points, short side first; the scan tools and Image to PDF lay pages out on them.

export type Paper = "a4" | "letter";

export const MM_TO_PT = 72 / 25.4;

export const PAPER_PT: Readonly<Record<Paper, { width: number; height: number }>> = Object.freeze({
  a4: Object.freeze({ width: 595.28, height: 841.89 }),
  letter: Object.freeze({ width: 612, height: 792 }),
});
