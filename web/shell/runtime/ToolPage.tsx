// The screen of one tool: its category and name, where the work happens, the card with the
// tool widget, and where results are saved.

import { useMemo, type ReactElement } from "react";
import { findCategory, type ToolDescriptor } from "./catalogue";
import { textLink } from "../../toolkit/controls";
import { DEVICE_NOUN } from "../../host/platform";
import { shortenHomePath, usePrefs } from "../../host/prefs";
import { StatusPill } from "./StatusPill";
import { runLocationNote, saveNoteText, toolView } from "./toolPageView";
import { ToolWidget } from "./ToolWidget";

export function ToolPage({ tool }: { tool: ToolDescriptor }): ReactElement {
  const view = useMemo(() => toolView(tool), [tool]);
  const category = findCategory(tool.categorySlug);
  const where = runLocationNote(view, DEVICE_NOUN);
  const prefs = usePrefs();
  return (
    <div className="tool-page" data-tool={tool.slug}>
      <header className="tool-page-head">
        <div className="tool-page-title">
          {category && <div className="tool-page-category">{category.name}</div>}
          <h1 className="tool-page-name">{tool.name}</h1>
        </div>
        <StatusPill tone={where.tone}>{where.pill}</StatusPill>
      </header>
      <p className="tool-page-where">{where.line}</p>
      <div className="d-tool-card d-selectable">
        <ToolWidget tool={view} />
      </div>
      <p className="tool-page-save-note">
        {saveNoteText(prefs.saveFolder, shortenHomePath)}{" "}
        <a className={textLink} href="#/settings">
          Change in Settings
        </a>
      </p>
    </div>
  );
}
