// @vitest-environment happy-dom
// own-modules: it mocks modules.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, test, vi } from "vitest";
import { passwordError } from "../toolkit/errors";

// Each open waits until the test lets it finish; every document opened and closed is counted.
const pending: { resolve: () => void; reject: (failure: unknown) => void; doc: { id: number } }[] = [];
const closed = new Set<number>();
let opened = 0;
vi.mock("./pdfjs", () => ({
  openPdf: vi.fn(
    (bytes: Uint8Array) =>
      new Promise((resolve, reject) => {
        const doc = {
          id: ++opened,
          text: new TextDecoder().decode(bytes),
          numPages: 3,
          getPage: async () => ({ getViewport: () => ({ width: 300, height: 400 }) }),
        };
        pending.push({ resolve: () => resolve(doc), reject, doc });
      }),
  ),
  checkPageTree: vi.fn(async () => {}),
  closePdf: vi.fn((doc?: { id: number }) => doc && closed.add(doc.id)),
}));

const { useOpenedPdf, handOverOpened } = await import("./opened-pdf");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const settle = () => act(async () => { for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0)); });

function mount(file: Blob, password = "") {
  const states: string[] = [];
  const element = document.createElement("div");
  const root = createRoot(element);
  function View({ file, password }: { file: Blob; password: string }) {
    const state = useOpenedPdf(file, password);
    states.push(state.status === "ok" ? `ok ${(state.doc as unknown as { id: number }).id}` : state.status);
    return null;
  }
  const render = (f: Blob, p: string) => act(() => root.render(<View file={f} password={p} />));
  return { states, render, mounted: render(file, password), unmount: () => act(() => root.unmount()) };
}

afterEach(() => {
  pending.length = 0;
  closed.clear();
});

describe("the one way a view opens a PDF", () => {
  const a = new File(["a"], "a.pdf");
  const b = new File(["b"], "b.pdf");

  test.each([
    ["another file is chosen", (view: ReturnType<typeof mount>) => view.render(b, "")],
    ["a password is typed", (view: ReturnType<typeof mount>) => view.render(a, "secret")],
    ["the page is left", (view: ReturnType<typeof mount>) => view.unmount()],
  ])("a document still opening when %s is closed once it opens, never shown", async (_, change) => {
    const view = mount(a);
    await view.mounted;
    await settle();
    const first = pending[0]!;
    await change(view);
    await act(async () => first.resolve());
    await settle();
    expect(closed.has(first.doc.id)).toBe(true);
    expect(view.states).not.toContain(`ok ${first.doc.id}`);
  });

  test("an open document is closed when the file changes and when the page is left", async () => {
    const view = mount(a);
    await settle();
    await act(async () => pending[0]!.resolve());
    await settle();
    const first = pending[0]!.doc.id;
    expect(view.states.at(-1)).toBe(`ok ${first}`);
    await view.render(b, "");
    await settle();
    expect(closed.has(first)).toBe(true);
    await act(async () => pending[1]!.resolve());
    await settle();
    await view.unmount();
    expect(closed.has(pending[1]!.doc.id)).toBe(true);
  });

  test("a key no password can make is an unreadable file, a real lock asks for the password", async () => {
    const impossible = new File(["%PDF-1.7\n9 0 obj\n<< /Filter /Standard /V 2 /R 3 /Length 256 /O <00> /U <00> /P -4 >>\nendobj\n"], "k.pdf");
    const locked = new File(["%PDF-1.7\n9 0 obj\n<< /Filter /Standard /V 2 /R 3 /Length 128 /O <00> /U <00> /P -4 >>\nendobj\n"], "l.pdf");
    for (const [file, status] of [[impossible, "invalid"], [locked, "password"]] as const) {
      const view = mount(file);
      await settle();
      await act(async () => pending.at(-1)!.reject(passwordError(false)));
      await settle();
      expect(view.states.at(-1)).toBe(status);
      await view.unmount();
    }
  });

  test("a document a run opened for the view is taken as it is, not opened again", async () => {
    const doc = { id: 99, numPages: 1 } as never;
    handOverOpened(a, { doc, count: 1, sizes: [{ w: 300, h: 400 }] });
    const view = mount(a);
    await settle();
    expect(view.states.at(-1)).toBe("ok 99");
    expect(pending).toHaveLength(0);
    await view.unmount();
    expect(closed.has(99)).toBe(true);
  });
});
