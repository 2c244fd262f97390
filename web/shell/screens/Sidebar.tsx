// Logo, tool search, the tools by category, and the footer.

import { useMemo, useState, type KeyboardEvent, type ReactElement, type RefObject } from "react";
import { Globe, House, Search } from "lucide-react";
import { AccountChip } from "./AccountChip";
import { dragRegion, focusRing } from "../../toolkit/controls";
import { Logo } from "./Logo";
import { IS_MAC, MOD_KEY_LABEL } from "../../host/platform";
import { navigate } from "../runtime/routes";
import { firstListedTool, toolGroups } from "./search";
import { StatusPill } from "../runtime/StatusPill";
import { useOnline } from "./online";

export const SIDEBAR_WIDTH = 248;

export interface SidebarProps {
  route: string;
  toolSlug: string | undefined;
  searchRef: RefObject<HTMLInputElement | null>;
}

export function Sidebar({ route, toolSlug, searchRef }: SidebarProps): ReactElement {
  const [query, setQuery] = useState("");
  const groups = useMemo(() => toolGroups(query), [query]);
  const online = useOnline();

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === "Enter") {
      const first = firstListedTool(groups);
      if (first) {
        event.preventDefault();
        navigate(first.url);
        setQuery("");
      }
    } else if (event.key === "Escape") {
      event.preventDefault();
      setQuery("");
      event.currentTarget.blur();
    }
  }

  const clearOnFollow = () => {
    if (query !== "") setQuery("");
  };

  return (
    <aside className="sidebar">
      <div className={`sidebar-head${IS_MAC ? " is-mac" : ""}`} {...dragRegion}>
        <div className="sidebar-logo" {...dragRegion}>
          <Logo height={24} />
        </div>
        <label className="search-field">
          <Search size={15} aria-hidden="true" />
          <input
            ref={searchRef}
            type="search"
            placeholder="Search tools"
            aria-label="Search tools"
            value={query}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={onKeyDown}
            autoComplete="off"
            spellCheck={false}
          />
          <kbd className="search-key" aria-hidden="true">
            {MOD_KEY_LABEL}K
          </kbd>
        </label>
      </div>
      <nav className="tool-list" aria-label="Tools">
        {query === "" && (
          <a
            href="#/"
            className={`tool-row home-row ${focusRing}${route === "/" ? " d-active" : ""}`}
            aria-current={route === "/" ? "page" : undefined}
          >
            <House size={16} aria-hidden="true" />
            <span>Home</span>
          </a>
        )}
        {groups.map(({ category, tools }) => (
          <div className="tool-group" key={category.slug} role="group" aria-labelledby={`cat-${category.slug}`}>
            <div className="tool-group-head" id={`cat-${category.slug}`}>
              <span className="tool-group-swatch" style={{ background: category.color }} aria-hidden="true" />
              {category.name}
            </div>
            {tools.map((tool) => {
              const current = tool.slug === toolSlug;
              return (
                <a
                  key={tool.slug}
                  href={"#" + tool.url}
                  className={`tool-row ${focusRing}${current ? " d-active" : ""}`}
                  aria-current={current ? "page" : undefined}
                  data-tool={tool.slug}
                  onClick={clearOnFollow}
                >
                  <span className="tool-row-name">{tool.name}</span>
                  {tool.engine === "server" && (
                    <span className="tool-row-online" title="Needs the internet">
                      <Globe size={13} aria-hidden="true" />
                      <span className="sr-only">(needs the internet)</span>
                    </span>
                  )}
                </a>
              );
            })}
          </div>
        ))}
        {groups.length === 0 && <p className="tool-list-empty">No tool matches “{query.trim()}”.</p>}
      </nav>
      <div className="sidebar-foot">
        <div className="sidebar-foot-row">
          {online ? <StatusPill tone="online">Online</StatusPill> : <StatusPill tone="amber">Offline</StatusPill>}
        </div>
        <AccountChip route={route} />
      </div>
    </aside>
  );
}
