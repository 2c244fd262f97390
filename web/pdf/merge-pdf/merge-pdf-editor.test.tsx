// @vitest-environment happy-dom
// own-modules: it mocks modules.
import { act, useCallback, useState } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import type { OptionsUpdate, ToolOptions } from "../../toolkit/contract";

// Files named "locked…" open only with "secret"; files named "bad…" are unreadable.
vi.mock("../../documents/pdfjs", () => ({
  openPdf: vi.fn(async (bytes: Uint8Array, options: { password?: string }) => {
    const name = new TextDecoder().decode(bytes);
    if (name.startsWith("bad")) throw Object.assign(new Error("bad"), { code: "invalid_file" });
    if (name.startsWith("locked") && options.password !== "secret") throw Object.assign(new Error("pw"), { code: "password" });
    return { numPages: name.length, getPage: async () => ({ getViewport: () => ({ width: 612, height: 792 }) }) };
  }),
  checkPageTree: vi.fn(async () => {}),
  closePdf: vi.fn(),
}));

const { default: MergePdfEditor } = await import("./merge-pdf-editor");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const pdf = (name: string) => new File([name], name, { lastModified: 1 });
const settle = () => act(async () => { for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0)); });

function mount(files: File[]) {
  const calls = { moved: [] as [number, number][], removed: [] as number[], said: [] as string[] };
  let options: ToolOptions = { passwords: {}, skip: [] };
  function Page() {
    const [list, setList] = useState(files);
    const [opts, setOpts] = useState<ToolOptions>(options);
    options = opts;
    const onChange = useCallback(
      (update: OptionsUpdate) => setOpts((prev) => (typeof update === "function" ? update(prev) : update)),
      [],
    );
    return (
      <MergePdfEditor files={list} options={opts} onChange={onChange} disabled={false} text=""
        onAddFiles={() => {}} announce={(t) => calls.said.push(t)}
        onRemoveFile={(i) => { calls.removed.push(i); setList((l) => l.filter((_, k) => k !== i)); }}
        onMoveFile={(from, to) => { calls.moved.push([from, to]); setList((l) => { const c = [...l]; c.splice(to, 0, c.splice(from, 1)[0]!); return c; }); }} />
    );
  }
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  act(() => root.render(<Page />));
  const button = (label: string) => container.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`) ??
    [...container.querySelectorAll("button")].find((b) => b.textContent === label)!;
  return { container, calls, options: () => options, button, unmount: () => act(() => root.unmount()) };
}

describe("Merge PDF editor", () => {
  it("counts pages, asks for a locked file's password, and unblocks once it opens", async () => {
    const view = mount([pdf("first.pdf"), pdf("locked.pdf")]);
    expect(view.options().blocked).toBe("Checking the files…");
    await settle();
    expect(view.options().blocked).toBe("Enter the password for each locked PDF, or skip it.");
    expect(view.container.textContent).toContain("locked.pdf is password protected. Enter its password to use it.");
    const type = (text: string) => {
      const input = view.container.querySelector<HTMLInputElement>("input[type=password]")!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    };
    act(() => type("nope"));
    act(() => view.button("Unlock").click());
    await settle();
    expect(view.container.textContent).toContain("That password didn't open it. Check it and try again.");
    expect(view.calls.said).toEqual(["That password didn't open locked.pdf."]);
    act(() => type("secret"));
    act(() => view.button("Unlock").click());
    await settle();
    expect(view.calls.said.at(-1)).toBe("locked.pdf unlocked, 10 pages.");
    expect(view.options().passwords).toEqual({ "locked.pdf|10|1": "secret" });
    expect(view.options().blocked).toBeNull();
    expect(view.container.querySelector(".pdf-editor-count")!.textContent).toBe("2 files · 19 pages in total");
    expect(view.container.textContent).toContain("The merged PDF won't need a password to open.");
    view.unmount();
  });

  it("skipping leaves too few; an unreadable file blocks even when others are fine", async () => {
    const view = mount([pdf("a.pdf"), pdf("locked.pdf"), pdf("bad.pdf")]);
    await settle();
    expect(view.options().blocked).toBe("Remove the files we can't read, then merge.");
    act(() => view.button("Remove bad.pdf").click());
    act(() => view.button("Skip this file").click());
    expect(view.options().skip).toEqual(["locked.pdf|10|1"]);
    expect(view.options().blocked).toBe("Add at least two PDFs to merge them into one.");
    expect(view.container.textContent).toContain("Locked, skipped");
    act(() => view.button("Include it").click());
    expect(view.options().skip).toEqual([]);
    view.unmount();
  });

  it("moves with the arrows, says where, and lists a file added twice twice", async () => {
    const same = pdf("a.pdf");
    const view = mount([same, pdf("b.pdf"), same]);
    await settle();
    expect(view.options().blocked).toBeNull();
    expect(view.button("Move a.pdf up").disabled).toBe(true);
    act(() => view.button("Move a.pdf down").click());
    expect(view.calls.moved).toEqual([[0, 1]]);
    expect(view.calls.said).toEqual(["a.pdf moved to position 2 of 3."]);
    expect([...view.container.querySelectorAll(".merge-name")].map((e) => e.textContent)).toEqual(["b.pdf", "a.pdf", "a.pdf"]);
    view.unmount();
  });

  it("drags a file by its handle past the rows' middles, one row at a time, and says where it ends", async () => {
    const view = mount([pdf("a.pdf"), pdf("b.pdf"), pdf("c.pdf")]);
    await settle();
    // Rows 40 px high, one under the other: middles at 20, 60 and 100.
    for (const [i, row] of [...view.container.querySelectorAll("li")].entries()) {
      row.getBoundingClientRect = () => ({ top: i * 40, height: 40 }) as DOMRect;
    }
    const pointer = (type: string, clientY: number, pointerId = 1) => act(() => {
      view.container.querySelector(".merge-handle")!.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId, clientY }));
    });
    pointer("pointerdown", 20);
    pointer("pointermove", 50);
    pointer("pointermove", 70, 2);
    expect(view.calls.moved).toEqual([]);
    pointer("pointermove", 70);
    expect(view.calls.moved).toEqual([[0, 1]]);
    pointer("pointerup", 70, 2);
    expect(view.calls.said).toEqual([]);
    pointer("pointercancel", 70);
    expect(view.calls.said).toEqual(["a.pdf is now at position 2 of 3."]);
    pointer("pointermove", 120);
    expect(view.calls.moved).toEqual([[0, 1]]);
    view.unmount();
  });
});
