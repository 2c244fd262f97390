// @vitest-environment happy-dom
// own-modules: it mocks modules.
import { act, useState } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import type { ToolEditorProps, ToolOptions } from "../../toolkit/contract";
import { targetSize } from "./resize-image";

let sizes: ({ width: number; height: number } | undefined)[] = [undefined];
vi.mock("../image-tools-preview", () => ({ useImageSizes: () => sizes }));
const { default: ResizeImageEditor } = await import("./resize-image-editor");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the resize editor's first size", () => {
  it("seeds the fields from the first picture, but never over a width typed while its size was being read", () => {
    sizes = [undefined];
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

describe("a side typed while the size is being read", () => {
  const files = [new File(["x"], "photo.jpg")];
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;

  /** The editor over options kept as the tool page keeps them; returns the latest options. */
  function mount() {
    let latest: ToolOptions = {};
    function Page() {
      const [options, setOptions] = useState<ToolOptions>({});
      latest = options;
      const onChange = (update: ToolOptions | ((previous: ToolOptions) => ToolOptions)) =>
        setOptions((previous) => (typeof update === "function" ? update(previous) : update));
      return <ResizeImageEditor {...({ files, options, onChange, disabled: false } as unknown as ToolEditorProps)} />;
    }
    const container = document.body.appendChild(document.createElement("div"));
    const root = createRoot(container);
    act(() => root.render(<Page />));
    const field = (label: string) => {
      const l = [...container.querySelectorAll("label")].find((e) => e.textContent === label)!;
      return container.querySelector<HTMLInputElement>(`#${CSS.escape(l.htmlFor)}`)!;
    };
    const type = (input: HTMLInputElement, text: string) => {
      setValue.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    };
    const sizeLine = () => container.querySelector(".image-tools-line-size")!.textContent;
    return { root, container, field, type, sizeLine, rerender: () => act(() => root.render(<Page />)), options: () => latest };
  }

  it("the field tabbed into shows the locked side once the size is known, and leaving it keeps the typed width", () => {
    sizes = [undefined];
    const page = mount();
    const width = page.field("Width");
    const height = page.field("Height");
    act(() => width.focus());
    act(() => page.type(width, "1999"));
    // Tab: the focus moves on while the size is still being read.
    act(() => height.focus());
    expect(page.sizeLine()).toBe("Reading size…");
    sizes = [{ width: 4000, height: 3000 }];
    page.rerender();
    expect([width.value, height.value, page.sizeLine()]).toEqual(["1999", "1499", "4000 x 3000 → 1999 x 1499"]);
    // The press on Run takes the focus off the height field.
    act(() => height.blur());
    expect(targetSize(page.options(), 4000, 3000)).toEqual({ width: 1999, height: 1499 });
    expect([width.value, height.value, page.sizeLine()]).toEqual(["1999", "1499", "4000 x 3000 → 1999 x 1499"]);
    act(() => page.root.unmount());
    page.container.remove();
  });

  it("a height typed after the size is known still anchors the height", () => {
    sizes = [{ width: 4000, height: 3000 }];
    const page = mount();
    const height = page.field("Height");
    act(() => height.focus());
    act(() => page.type(height, "300"));
    act(() => height.blur());
    expect(targetSize(page.options(), 4000, 3000)).toEqual({ width: 400, height: 300 });
    expect(page.field("Width").value).toBe("400");
    act(() => page.root.unmount());
    page.container.remove();
  });
});
