// @vitest-environment happy-dom
import { act, useState } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { useBlocked } from "./use-blocked";
import type { OptionsUpdate, ToolOptions } from "./contract";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("useBlocked", () => {
  it("changes the options once for a reason reported on every display, and clears it on unmount", () => {
    const seen: ToolOptions[] = [];
    let rerender: () => void = () => undefined;
    let showEditor: (show: boolean) => void = () => undefined;

    function Editor({ options, setOptions }: { options: ToolOptions; setOptions: (u: OptionsUpdate) => void }) {
      useBlocked("Reading the PDF…", options, setOptions);
      return null;
    }

    function Page() {
      const [options, setOptionsState] = useState<ToolOptions>({ page: 1 });
      const [, setTick] = useState(0);
      const [shown, setShown] = useState(true);
      rerender = () => setTick((t) => t + 1);
      showEditor = setShown;
      if (seen[seen.length - 1] !== options) seen.push(options);
      return shown ? <Editor options={options} setOptions={setOptionsState} /> : null;
    }

    const root = createRoot(document.createElement("div"));
    act(() => root.render(<Page />));
    for (let i = 0; i < 5; i += 1) act(() => rerender());
    expect(seen).toEqual([{ page: 1 }, { page: 1, blocked: "Reading the PDF…" }]);
    act(() => showEditor(false));
    expect(seen[seen.length - 1]).toEqual({ page: 1, blocked: null });
    expect(seen).toHaveLength(3);
    act(() => root.unmount());
  });
});

