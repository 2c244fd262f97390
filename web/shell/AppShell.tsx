// The window frame: the sidebar and the main column with the current screen.

import { useEffect, useLayoutEffect, useRef, type ReactElement } from "react";
import { trackEvent } from "../host/analytics";
import { dragRegion } from "../toolkit/controls";
import { DropRefusedNotice } from "./screens/DropRefusedNotice";
import { HomePage } from "./screens/HomePage";
import { lazyView } from "./lazyView";
import { IS_MAC } from "../host/platform";
import { navigate, screenForRoute, useRoute } from "./runtime/routes";
import { ReloadedNotice } from "./screens/ReloadedNotice";
import { ScreenBoundary } from "./screens/ScreenBoundary";
import { OPEN_FILES_EVENT, openFiles, shortcutFor } from "./screens/shortcuts";
import { Sidebar, SIDEBAR_WIDTH } from "./screens/Sidebar";

const TOOL_PAGE = lazyView(() => import("./runtime/ToolPage").then((module) => module.ToolPage));
const SETTINGS_PAGE = lazyView(() => import("./screens/SettingsPage").then((module) => module.SettingsPage));
const ABOUT_PAGE = lazyView(() => import("./screens/AboutPage").then((module) => module.AboutPage));

const SCREEN_VIEWS = { tool: TOOL_PAGE, settings: SETTINGS_PAGE, about: ABOUT_PAGE, home: undefined };

// Long enough after the first commit for the first frame and the user's first input to come
// first (the web view has no idle callback).
const SCREEN_PRELOAD_DELAY_MS = 300;

/** Loads the screens other than Home; the shell does so by itself shortly after it is drawn. */
export function preloadScreens(): Promise<void> {
  return Promise.all([TOOL_PAGE.load(), SETTINGS_PAGE.load(), ABOUT_PAGE.load()]).then(() => undefined);
}

function reportScreenLoad(failure: unknown): void {
  console.error("[shell] a screen could not be loaded", failure);
}

export function AppShell(): ReactElement {
  const route = useRoute();
  const choice = screenForRoute(route);
  const toolSlug = choice.tool?.slug;
  const searchRef = useRef<HTMLInputElement | null>(null);
  const scrollRef = useRef<HTMLElement | null>(null);
  const ToolPage = TOOL_PAGE.useView();
  const SettingsPage = SETTINGS_PAGE.useView();
  const AboutPage = ABOUT_PAGE.useView();

  // The benchmark's marks: rendered into the page (before style and layout), then drawn (the
  // first render is synchronous, so its effects run before the frame: the mark waits for it).
  useLayoutEffect(() => {
    performance.mark("vorn:shell-committed");
  }, []);
  useEffect(() => {
    requestAnimationFrame(() => setTimeout(() => performance.mark("vorn:shell-drawn")));
    trackEvent("app_open");
  }, []);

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

  // A screen not loaded yet leaves the main column empty until its chunk arrives.
  const wanted = SCREEN_VIEWS[choice.screen];
  useEffect(() => {
    wanted?.load().catch(reportScreenLoad);
  }, [wanted]);
  useEffect(() => {
    const timer = setTimeout(() => void preloadScreens().catch(reportScreenLoad), SCREEN_PRELOAD_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  let screen: ReactElement | null;
  if (choice.screen === "tool" && choice.tool) screen = ToolPage ? <ToolPage key={choice.tool.slug} tool={choice.tool} /> : null;
  else if (choice.screen === "settings") screen = SettingsPage ? <SettingsPage /> : null;
  else if (choice.screen === "about") screen = AboutPage ? <AboutPage /> : null;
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
          <ReloadedNotice />
          <DropRefusedNotice />
          <ScreenBoundary resetKey={route}>{screen}</ScreenBoundary>
        </main>
      </div>
    </div>
  );
}
