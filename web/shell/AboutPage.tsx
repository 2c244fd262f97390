// About.
// Placeholder: name, version, processor word and a minimal update panel; the full panel
// (download, restart, release notes) and the maker's links come with the updates issue.

import { useEffect, useState, type ReactElement } from "react";
import appIcon from "./app-icon-128.png";
import { APP_VERSION } from "./analytics";
import { invoke, NATIVE } from "./hostBridge";
import { secondaryButton } from "./controls";
import { archLabel, OS_NAME } from "./platform";
import { checkForUpdate, useUpdateState } from "./updates";

export function AboutPage(): ReactElement {
  const [version, setVersion] = useState(APP_VERSION);
  const update = useUpdateState();
  const arch = archLabel();

  useEffect(() => {
    if (!NATIVE) return;
    let live = true;
    invoke<unknown>("plugin:app|version")
      .then((answer) => {
        if (live && typeof answer === "string") setVersion(answer);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  const head =
    update.status === "none"
      ? "Vorn is up to date"
      : update.status === "checking"
        ? "Checking for updates…"
        : update.status === "available"
          ? `Update available · ${update.version}`
          : "Updates";
  const line =
    update.status === "error" ? update.message : "Vorn checks for signed updates when it starts and every few hours.";

  return (
    <div className="about-page">
      <div className="about-icon">
        <img src={appIcon} alt="" width={58} height={58} draggable={false} />
      </div>
      <div>
        <h1 className="about-title">Vorn for {OS_NAME}</h1>
        <p className="about-version">
          Version {version}
          {arch ? ` · ${arch}` : ""}
        </p>
      </div>
      <div className="update-panel" aria-live="polite">
        <div>
          <div className="update-head">{head}</div>
          <div className="update-line">{line}</div>
        </div>
        <button
          type="button"
          className={secondaryButton}
          disabled={update.status === "checking"}
          onClick={() => void checkForUpdate()}
        >
          Check for updates
        </button>
      </div>
      <p className="about-notice">© Vorn. Made for documents and pictures that stay on your computer.</p>
    </div>
  );
}
