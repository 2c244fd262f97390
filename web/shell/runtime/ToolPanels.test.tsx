// @vitest-environment happy-dom
// own-modules: it mocks modules.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ProgressPanel, ResultsPanel, type ResultsPanelProps } from "./ToolPanels";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const host = vi.hoisted(() => ({ native: false }));
vi.mock("../../host/hostBridge", async (original) => ({
  ...(await original<typeof import("../../host/hostBridge")>()),
  get NATIVE() {
    return host.native;
  },
}));
vi.mock("./pdfViewer", () => ({ loadPdfViewer: () => new Promise(() => {}) }));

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

describe("ProgressPanel", () => {
  const panel = (activity?: string) => (
    <ProgressPanel label="Converting 1 file…" percent={72} indeterminate={false} server={false} onCancel={() => {}}
      {...(activity === undefined ? {} : { activity })} />
  );
  const shown = () => ({
    line: container.querySelector(".progress-activity")?.textContent ?? null,
    sweep: container.querySelector(".vorn-indeterminate") !== null,
    value: container.querySelector("[role=progressbar]")?.getAttribute("aria-valuetext"),
  });

  it("names a stage without progress of its own and counts its seconds until it ends", () => {
    vi.useFakeTimers();
    try {
      act(() => root.render(panel()));
      expect(shown()).toEqual({ line: null, sweep: false, value: "72 percent" });
      act(() => root.render(panel("Writing the WEBP file")));
      expect(shown()).toEqual({ line: "Writing the WEBP file…", sweep: false, value: "72 percent, writing the WEBP file" });
      const lines: (string | null)[] = [];
      for (let i = 0; i < 3; i++) {
        act(() => vi.advanceTimersByTime(1000));
        lines.push(shown().line);
      }
      expect(lines).toEqual(["Writing the WEBP file… 1 s", "Writing the WEBP file… 2 s", "Writing the WEBP file… 3 s"]);
      // A new stage counts from nought.
      act(() => root.render(panel("Reading the photo")));
      expect(shown().line).toBe("Reading the photo…");
      act(() => root.render(panel("")));
      expect(shown()).toEqual({ line: null, sweep: false, value: "72 percent" });
    } finally {
      vi.useRealTimers();
    }
  });
});
