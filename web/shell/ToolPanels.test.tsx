// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ResultsPanel, type ResultsPanelProps } from "./ToolPanels";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const host = vi.hoisted(() => ({ native: false }));
vi.mock("./hostBridge", async (original) => ({
  ...(await original<typeof import("./hostBridge")>()),
  get NATIVE() {
    return host.native;
  },
}));
vi.mock("./modules", () => ({ MODULE_LOADERS: {}, loadModule: () => new Promise(() => {}) }));

let root: Root;
let container: HTMLElement;

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const pdf = { name: "out.pdf", bytes: 4, url: "blob:vorn://localhost/1", blob: new Blob(["%PDF"], { type: "application/pdf" }) };
const props = (previewOnly: boolean): ResultsPanelProps => ({
  results: [pdf], note: "", headingRef: null, canShare: false, onDownload: () => {}, onDownloadAll: () => {},
  onShare: () => {}, onReset: () => {}, related: [], preview: pdf, previewOnly, toolName: "Viewer",
  toolUrl: "/tools/viewer", announce: () => {},
});

describe("ResultsPanel's preview link", () => {
  it.each([
    [false, false, ["blob:vorn://localhost/1"]],
    [false, true, []],
    [true, false, []],
    [true, true, []],
  ])("outside the host only, never for a preview-only tool (native %s, previewOnly %s)", (native, previewOnly, links) => {
    host.native = native;
    act(() => root.render(<ResultsPanel {...props(previewOnly)} />));
    expect(container.querySelector(".pdf-preview-slot")?.textContent).toBe("Opening the PDF…");
    expect([...container.querySelectorAll(".results-preview-link")].map((a) => a.getAttribute("href"))).toEqual(links);
  });
});
