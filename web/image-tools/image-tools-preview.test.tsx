// @vitest-environment happy-dom
// own-modules: it mocks modules.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import type { PreviewResult } from "../imaging/imaging-client";

const asked: { name: string; resolve: (result: PreviewResult) => void }[] = [];
vi.mock("../imaging/imaging-client", () => ({
  previewPicture: (file: File) => new Promise<PreviewResult>((resolve) => asked.push({ name: file.name, resolve })),
}));
const { useImageSizes } = await import("./image-tools-preview");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Sizes({ files }: { files: readonly File[] }) {
  const sizes = useImageSizes(files);
  return <p>{sizes.map((s) => (s ? `${s.width}x${s.height}` : String(s))).join(" ")}</p>;
}

describe("the sizes of the chosen pictures", () => {
  it("reads each file once, however often the list is handed over anew while a read is under way", async () => {
    const a = new File(["a"], "a.jpg");
    const b = new File(["b"], "b.jpg");
    const host = document.body.appendChild(document.createElement("div"));
    const root = createRoot(host);
    // The widget hands its editor a new array on every render, as any change of the options does.
    for (let i = 0; i < 4; i++) await act(async () => root.render(<Sizes files={[a, b]} />));
    expect(asked.map((q) => q.name)).toEqual(["a.jpg"]);
    await act(async () => asked[0]!.resolve({ width: 8640, height: 5760 }));
    for (let i = 0; i < 3; i++) await act(async () => root.render(<Sizes files={[a, b]} />));
    expect(asked.map((q) => q.name)).toEqual(["a.jpg", "b.jpg"]);
    await act(async () => asked[1]!.resolve({ width: 100, height: 50 }));
    expect(host.textContent).toBe("8640x5760 100x50");
    act(() => root.unmount());
  });
});
