// Settings: every control acts at once; there is no Save or Cancel.

import type { ReactElement, ReactNode } from "react";
import { clearInstallId, trackEvent } from "../../host/analytics";
import { sectionLabel } from "../../toolkit/controls";
import { DEVICE_NOUN, FILE_MANAGER_NAME, IS_MAC, MOD_KEY_LABEL, osVersionLabel } from "../../host/platform";
import { setPrefs, shortenHomePath, usePrefs } from "../../host/prefs";
import { clearRecent } from "../../host/recent";
import { chooseFolder } from "../runtime/saving";
import { signOut, useSession } from "../../host/session";

function SettingsSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="settings-section">
      <h2 className={sectionLabel}>{title}</h2>
      <div className="settings-box">{children}</div>
    </section>
  );
}

function SettingsRow({ label, hint, children }: { label: string; hint?: string; children?: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        <div className="settings-row-label">{label}</div>
        {hint && <div className="settings-row-hint">{hint}</div>}
      </div>
      <div className="settings-row-controls">{children}</div>
    </div>
  );
}

export function ToggleSwitch({ label, on, onChange }: { label: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      className={`toggle-switch focus-ring${on ? " is-on" : ""}`}
      onClick={() => onChange(!on)}
    >
      <span className="toggle-knob" aria-hidden="true" />
    </button>
  );
}

function KeyCap({ children }: { children: ReactNode }) {
  return <kbd className="key-cap">{children}</kbd>;
}

export const SAVE_FOLDER_DIALOG_TITLE = "Choose where Save dialogs open";

/** A cancelled or failed dialog leaves the save folder as it was. */
async function changeSaveFolder(current: string | null): Promise<void> {
  try {
    const answer = await chooseFolder({ title: SAVE_FOLDER_DIALOG_TITLE, ...(current ? { defaultPath: current } : {}) });
    if (typeof answer === "string" && answer !== "") setPrefs({ saveFolder: answer });
  } catch {
    // nothing changes and nothing is shown
  }
}

export function SettingsPage(): ReactElement {
  const prefs = usePrefs();
  const revealLabel = "Show saved files in " + FILE_MANAGER_NAME;
  const statsLabel = "Share anonymous usage statistics";
  const osLabel = osVersionLabel();
  const { email } = useSession();
  return (
    <div className="settings-page">
      <h1 className="page-title">Settings</h1>
      <SettingsSection title="Output">
        <SettingsRow
          label="Save dialogs open in"
          hint="Where the Save dialog and the folder picker for several files start. You can still pick another place each time."
        >
          <span className="settings-value settings-save-folder" title={prefs.saveFolder ?? undefined}>
            {prefs.saveFolder ? shortenHomePath(prefs.saveFolder) : "Last used folder"}
          </span>
          <button type="button" className="small-button focus-ring" onClick={() => void changeSaveFolder(prefs.saveFolder)}>
            Change
          </button>
          {prefs.saveFolder && (
            <button type="button" className="small-button focus-ring" onClick={() => setPrefs({ saveFolder: null })}>
              Reset
            </button>
          )}
        </SettingsRow>
        <SettingsRow label={revealLabel} hint="Opens the folder with the file selected after each save.">
          <ToggleSwitch label={revealLabel} on={prefs.revealAfterSave === true} onChange={(on) => setPrefs({ revealAfterSave: on })} />
        </SettingsRow>
      </SettingsSection>
      <SettingsSection title="Files and account">
        <SettingsRow label="Signed in as">
          <span className="settings-value settings-email">{email ?? ""}</span>
          <button type="button" className="small-button focus-ring" onClick={() => void signOut()}>
            Sign out
          </button>
        </SettingsRow>
      </SettingsSection>
      <SettingsSection title="This computer">
        <SettingsRow label={IS_MAC ? "This Mac" : "This PC"}>
          {osLabel && <span className="settings-value">{osLabel}</span>}
        </SettingsRow>
        <SettingsRow
          label={statsLabel}
          hint="Which screens and tools you open, how many files a run had, the app version and OS, and the type of any error. Never file names, contents or your email. Helps us improve Vorn."
        >
          <ToggleSwitch
            label={statsLabel}
            on={prefs.analytics === "on"}
            onChange={(on) => {
              if (on) {
                setPrefs({ analytics: "on" });
                trackEvent("analytics_opt_in");
              } else {
                clearInstallId();
                setPrefs({ analytics: "off" });
              }
            }}
          />
        </SettingsRow>
        <SettingsRow
          label="Recent runs"
          hint={"The Recent list on Home is kept on this " + DEVICE_NOUN + " only and never sent anywhere."}
        >
          <button type="button" className="small-button focus-ring" onClick={clearRecent}>
            Clear
          </button>
        </SettingsRow>
        <SettingsRow label="Updates and about" hint="Version, updates, licenses.">
          <a href="#/about" className="small-button focus-ring">
            Open
          </a>
        </SettingsRow>
      </SettingsSection>
      <SettingsSection title="Shortcuts">
        <SettingsRow label="Open files">
          <KeyCap>{MOD_KEY_LABEL}O</KeyCap>
        </SettingsRow>
        <SettingsRow label="Search tools">
          <KeyCap>{MOD_KEY_LABEL}K</KeyCap>
        </SettingsRow>
      </SettingsSection>
    </div>
  );
}
