// @vitest-environment happy-dom
// own-modules: it mocks modules.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import type { ToolEditorProps, ToolOptions } from "../../toolkit/contract";

let sizes: ({ width: number; height: number } | undefined)[] = [undefined];
vi.mock("../image-tools-preview", () => ({ useImageSizes: () => sizes }));
const { default: ResizeImageEditor } = await import("./resize-image-editor");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the resize editor's first size", () => {
  it("seeds the fields from the first picture, but never over a width typed while its size was being read", () => {
    const updates: ((previous: ToolOptions) => ToolOptions)[] = [];
    const onChange = (update: unknown) => updates.push(update as (previous: ToolOptions) => ToolOptions);
    const files = [new File(["x"], "photo.jpg")];
    const root = createRoot(document.body.appendChild(document.createElement("div")));
    const props = { files, options: {}, onChange, disabled: false } as unknown as ToolEditorProps;
    const show = () => root.render(<ResizeImageEditor {...props} />);
    act(show);
    expect(updates).toHaveLength(0);
    sizes = [{ width: 1200, height: 900 }];
    act(show);
    const seed = updates.at(-1)!;
    expect(seed({})).toMatchObject({ width: 1200, height: 900, seeded: true });
    // The options this render saw were older than a width the user committed meanwhile.
    const typed = { width: 600, anchor: "width", seeded: true };
    expect(seed(typed)).toEqual(typed);
    act(() => root.unmount());
  });
});
