// Home.
// Placeholder: greeting, the file picker that the open-files shortcut opens, and every tool
// by category. Suggestions, hand-off, quick tools, Recent runs and the consent card are a later issue.

import { useEffect, useRef, useState, type ReactElement } from "react";
import { ArrowDown } from "lucide-react";
import { TOOL_CATEGORIES, TOOLS } from "./catalogue";
import { sectionLabel } from "./controls";
import { FileBadge } from "./FileBadge";
import { nameExtension } from "./badges";
import { MOD_KEY_LABEL } from "./platform";
import { OPEN_FILES_EVENT } from "./shortcuts";

export function greetingFor(time: Date): string {
  const hour = time.getHours();
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

export function HomePage(): ReactElement {
  const inputRef = useRef<HTMLInputElement | null>(null);
  const [picked, setPicked] = useState<File[]>([]);

  useEffect(() => {
    const open = () => inputRef.current?.click();
    window.addEventListener(OPEN_FILES_EVENT, open);
    return () => window.removeEventListener(OPEN_FILES_EVENT, open);
  }, []);

  const first = picked[0];
  return (
    <div className="home-page">
      <header>
        <h1 className="page-title">{greetingFor(new Date())}</h1>
        <p className="page-lead">Drop any file. Vorn picks the tool, or you choose.</p>
      </header>
      <input
        ref={inputRef}
        type="file"
        multiple
        hidden
        data-testid="home-file-input"
        onChange={(event) => {
          const files = Array.from(event.target.files ?? []);
          event.target.value = "";
          if (files.length > 0) setPicked(files);
        }}
      />
      {first ? (
        <div className="home-picked d-drop">
          <FileBadge ext={nameExtension(first.name) || "file"} size={40} dark />
          <span className="home-picked-name">
            {first.name}
            {picked.length > 1 ? ` + ${picked.length - 1} more` : ""}
          </span>
          <button type="button" className="secondary-button focus-ring" onClick={() => setPicked([])}>
            Clear
          </button>
        </div>
      ) : (
        <button type="button" className="home-drop d-drop focus-ring" onClick={() => inputRef.current?.click()}>
          <span className="home-drop-icon d-glossy" aria-hidden="true">
            <ArrowDown size={24} />
          </span>
          <span className="home-drop-title">Drop files here</span>
          <span className="home-drop-hint">
            PDF, HEIC, JPG, PNG, WEBP, Office files and more · or press{" "}
            <b>
              {MOD_KEY_LABEL}O
            </b>
          </span>
        </button>
      )}
      {TOOL_CATEGORIES.map((category) => (
        <section key={category.slug} className="home-section">
          <h2 className={sectionLabel}>{category.name}</h2>
          <div className="home-tool-grid">
            {TOOLS.filter((tool) => tool.categorySlug === category.slug).map((tool) => (
              <a key={tool.slug} href={"#" + tool.url} className="home-tool focus-ring">
                <FileBadge tool={tool.slug} size={36} dark />
                <span>
                  <span className="home-tool-name">{tool.name}</span>
                  <span className="home-tool-meta">
                    {category.name}
                    {tool.engine === "server" ? " · needs the internet" : ""}
                  </span>
                </span>
              </a>
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}
