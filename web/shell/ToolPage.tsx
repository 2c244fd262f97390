// The tool page.
// Placeholder: the tool's heading and a tool card with its file input (so that the
// open-files shortcut has its target); the tool widget and its run are a later issue.

import { useState, type ReactElement } from "react";
import { findCategory, type ToolDescriptor } from "./catalogue";
import { FileBadge } from "./FileBadge";
import { nameExtension } from "./badges";
import { DEVICE_NOUN } from "./platform";
import { filesPerRun, toolEntry } from "./registry";
import { StatusPill } from "./StatusPill";

export function ToolPage({ tool }: { tool: ToolDescriptor }): ReactElement {
  const category = findCategory(tool.categorySlug);
  const [files, setFiles] = useState<File[]>([]);
  const limit = filesPerRun(tool, toolEntry(tool.slug));
  return (
    <div className="tool-page" data-tool={tool.slug}>
      <header className="tool-page-head">
        <FileBadge tool={tool.slug} size={44} dark />
        <div>
          <div className="tool-page-category">
            <span className="tool-group-swatch" style={{ background: category?.color }} aria-hidden="true" />
            {category?.name}
          </div>
          <h1 className="page-title">{tool.name}</h1>
        </div>
        {tool.engine === "server" ? (
          <StatusPill tone="amber">Needs the internet</StatusPill>
        ) : (
          <StatusPill tone="online">Runs on this {DEVICE_NOUN}</StatusPill>
        )}
      </header>
      <div className="d-tool-card d-selectable">
        <label className="tool-drop">
          <input
            type="file"
            accept={tool.accept || undefined}
            multiple={limit > 1}
            onChange={(event) => {
              const picked = Array.from(event.target.files ?? []);
              event.target.value = "";
              if (picked.length > 0) setFiles(picked.slice(0, limit));
            }}
          />
          <span className="tool-drop-title">Choose files to {tool.verb.toLowerCase()}</span>
          <span className="tool-drop-hint">
            {tool.from && tool.to ? `${tool.from} → ${tool.to} · ` : ""}
            up to {limit} {limit === 1 ? "file" : "files"} a run
          </span>
        </label>
        {files.length > 0 && (
          <ul className="tool-files">
            {files.map((file, index) => (
              <li key={`${file.name}-${index}`}>
                <FileBadge ext={nameExtension(file.name) || "file"} size={38} tight />
                <span>{file.name}</span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
