// The route is the location's fragment; every view reads it through `useRoute`.

import { useSyncExternalStore } from "react";
import { findTool, type ToolDescriptor } from "./catalogue";

export type Screen = "home" | "tool" | "settings" | "about";

export interface ScreenChoice {
  screen: Screen;
  tool?: ToolDescriptor;
}

/** The fragment without its leading "#"; "/" while it is empty. */
export function routeFromHash(hash: string): string {
  const route = hash.startsWith("#") ? hash.slice(1) : hash;
  return route === "" ? "/" : route;
}

function routePieces(route: string): string[] {
  return route.split("/").filter((piece) => piece !== "");
}

/** The screen a route shows: a two-piece route naming a tool, "/settings", "/about", else Home. */
export function screenForRoute(route: string): ScreenChoice {
  const pieces = routePieces(route);
  if (pieces.length === 2) {
    const tool = findTool(pieces[1] ?? "");
    if (tool) return { screen: "tool", tool };
  }
  if (route === "/settings") return { screen: "settings" };
  if (route === "/about") return { screen: "about" };
  return { screen: "home" };
}

/** The save flow's reading: the second piece of a two-piece route, not looked up. */
export function routeToolSlug(route: string): string | undefined {
  const pieces = routePieces(route);
  return pieces.length === 2 ? pieces[1] : undefined;
}

export function currentRoute(): string {
  return typeof location === "undefined" ? "/" : routeFromHash(location.hash);
}

function subscribeHash(listener: () => void): () => void {
  window.addEventListener("hashchange", listener);
  return () => window.removeEventListener("hashchange", listener);
}

export function useRoute(): string {
  return useSyncExternalStore(subscribeHash, currentRoute, () => "/");
}

/** The only navigation: set the fragment; the "hashchange" that follows redraws the views. */
export function navigate(path: string): void {
  location.hash = path;
}
