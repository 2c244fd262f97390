// The window frame: the sidebar and the main column with the current screen.

import { useEffect, useLayoutEffect, useRef, useState, type ReactElement } from "react";
import { trackEvent } from "./analytics";
import { AboutPage } from "./AboutPage";
import { dragRegion } from "./controls";
import { HomePage } from "./HomePage";
import { IS_MAC } from "./platform";
import { navigate, screenForRoute, useRoute } from "./routes";
import { SaveFailedNotice } from "./SaveFailedNotice";
import { SettingsPage } from "./SettingsPage";
import { OPEN_FILES_EVENT, openFiles, shortcutFor } from "./shortcuts";
import { Sidebar, SIDEBAR_WIDTH } from "./Sidebar";

// The tool page, with the tool widget and the registry behind it, is fetched once Home's first
// frame is on screen: the first view compiles only what it shows.
type ToolPageView = typeof import("./ToolPage").ToolPage;
let toolPage: ToolPageView | null = null;
let toolPageLoading: Promise<ToolPageView> | null = null;

/** Loads the tool page, once; a failed load is tried again on the next call. */
export function loadToolPage(): Promise<ToolPageView> {
  toolPageLoading ??= import("./ToolPage").then(
    (module) => (toolPage = module.ToolPage),
    (failure: unknown) => {
      toolPageLoading = null;
      throw failure;
    },
  );
  return toolPageLoading;
}

export function AppShell(): ReactElement {
  const route = useRoute();
  const choice = screenForRoute(route);
  const toolSlug = choice.tool?.slug;
  const searchRef = useRef<HTMLInputElement | null>(null);
  const scrollRef = useRef<HTMLElement | null>(null);
  const [loadedToolPage, setLoadedToolPage] = useState(() => toolPage);

  // The benchmark's marks: rendered into the page (before style and layout), then drawn.
  useLayoutEffect(() => {
    performance.mark("vorn:shell-committed");
  }, []);
  useEffect(() => {
    performance.mark("vorn:shell-drawn");
    trackEvent("app_open");
  }, []);

  useEffect(() => {
    if (loadedToolPage ?? toolPage) return;
    let mounted = true;
    const load = () =>
      loadToolPage().then(
        (loaded) => mounted && setLoadedToolPage(() => loaded),
        (failure: unknown) => console.error("[shell] tool page", failure),
      );
    // Elsewhere at once; from Home only once its first frame is on screen, so that compiling
    // the tool page does not delay that frame.
    let timer: ReturnType<typeof setTimeout> | undefined;
    let frame: number | undefined;
    if (choice.screen === "home") frame = requestAnimationFrame(() => (timer = setTimeout(load, 0)));
    else void load();
    return () => {
      mounted = false;
      if (frame !== undefined) cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [loadedToolPage, choice.screen]);

  useEffect(() => {
    trackEvent("screen_view", { screen_name: choice.screen, tool: toolSlug });
  }, [choice.screen, toolSlug]);

  useLayoutEffect(() => {
    scrollRef.current?.scrollTo?.(0, 0);
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [route]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const action = shortcutFor(event);
      if (action === "search") {
        event.preventDefault();
        searchRef.current?.focus();
        searchRef.current?.select();
      } else if (action === "open-files") {
        event.preventDefault();
        openFiles({
          screen: choice.screen,
          toolFileInput:
            scrollRef.current?.querySelector<HTMLInputElement>('.d-tool-card input[type="file"]') ?? null,
          navigate,
          dispatch: () => window.dispatchEvent(new Event(OPEN_FILES_EVENT)),
          later: (run, ms) => window.setTimeout(run, ms),
        });
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [choice.screen, toolSlug]);

  // Loaded by this shell or an earlier one (before a sign-out and sign-in).
  const ToolPage = loadedToolPage ?? toolPage;
  let screen: ReactElement | null;
  if (choice.screen === "tool" && choice.tool) screen = ToolPage && <ToolPage key={choice.tool.slug} tool={choice.tool} />;
  else if (choice.screen === "settings") screen = <SettingsPage />;
  else if (choice.screen === "about") screen = <AboutPage />;
  else screen = <HomePage />;

  return (
    <div
      className="app-shell d-window d-chrome"
      data-screen={choice.screen}
      style={{ gridTemplateColumns: `${SIDEBAR_WIDTH}px minmax(0, 1fr)` }}
    >
      <Sidebar route={route} toolSlug={toolSlug} searchRef={searchRef} />
      <div className="main-column">
        {IS_MAC && <div className="main-drag-strip" aria-hidden="true" {...dragRegion} />}
        <main className="main-scroll" ref={scrollRef}>
          <SaveFailedNotice />
          {screen}
        </main>
      </div>
    </div>
  );
}
