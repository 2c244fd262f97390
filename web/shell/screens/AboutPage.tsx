// About: the program's name, version and processor, the update panel and the maker's links.

import { useEffect, useState, type ReactElement } from "react";
import appIcon from "./app-icon-128.png";
import { ABOUT_LINKS, aboutLinkUrl, updatePanelView, type UpdateAction } from "./about";
import { APP_VERSION } from "../../host/analytics";
import { invoke, NATIVE } from "../../host/hostBridge";
import { primaryButton, secondaryButton, textLink } from "../../toolkit/controls";
import { archLabel, OS_NAME } from "../../host/platform";
import { SERVICES } from "../../host/serviceSettings";
import { checkForUpdate, installUpdate, restartToUpdate, useUpdateState } from "../../host/updates";

const ACTIONS: Record<UpdateAction, () => Promise<unknown>> = {
  install: installUpdate,
  restart: restartToUpdate,
  check: checkForUpdate,
};

function UpdatePanel(): ReactElement {
  const view = updatePanelView(useUpdateState(), Date.now());
  const { button } = view;
  return (
    <div className="update-panel" aria-live="polite">
      <div className="update-text">
        <div className="update-head">{view.head}</div>
        <div className="update-line">{view.line}</div>
      </div>
      {button && (
        <button
          type="button"
          className={button.primary ? primaryButton : secondaryButton}
          disabled={button.disabled}
          onClick={() => void ACTIONS[button.action]()}
        >
          {button.label}
        </button>
      )}
      {view.notes && (
        <div className="update-notes">
          <strong>What's new: </strong>
          {view.notes}
        </div>
      )}
    </div>
  );
}

export function AboutPage(): ReactElement {
  const [version, setVersion] = useState(APP_VERSION);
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
      <UpdatePanel />
      <nav className="about-links" aria-label="About Vorn">
        {ABOUT_LINKS.map((link) => {
          const url = aboutLinkUrl(SERVICES.webOrigin, link.path);
          return url ? (
            <a key={link.path} className={textLink} href={url} target="_blank" rel="noreferrer">
              {link.label}
            </a>
          ) : (
            <span key={link.path}>{link.label}</span>
          );
        })}
      </nav>
      <p className="about-notice">© Vorn. Made for documents and pictures that stay on your computer.</p>
    </div>
  );
}
