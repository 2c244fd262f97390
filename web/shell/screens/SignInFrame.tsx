// The common frame of the sign-in screens: the brand panel and the form column.

import type { ReactElement, ReactNode } from "react";
import { Check } from "lucide-react";
import { TOOLS } from "../runtime/catalogue";
import { dragRegion } from "../../toolkit/controls";
import { Logo } from "./Logo";
import { DEVICE_NOUN } from "../../host/platform";

const BROWSER_TOOLS = TOOLS.filter((tool) => tool.engine === "browser").length;
const SERVER_TOOL_COUNT = TOOLS.filter((tool) => tool.engine === "server").length;

export function SignInFrame({ children }: { children: ReactNode }): ReactElement {
  return (
    <div className="sign-in d-window d-chrome">
      <aside className="sign-in-brand d-brand-panel" {...dragRegion}>
        <div className="d-brand-glow" aria-hidden="true" />
        <div className="sign-in-brand-body">
          <Logo height={34} />
          <p className="sign-in-claim">Your documents, offline, on this {DEVICE_NOUN}.</p>
          <ul className="sign-in-points">
            <li>
              <Check size={16} aria-hidden="true" />
              The {BROWSER_TOOLS} browser tools work offline
            </li>
            <li>
              <Check size={16} aria-hidden="true" />
              The {SERVER_TOOL_COUNT} Office and OCR tools when you are online
            </li>
          </ul>
        </div>
      </aside>
      <main className="sign-in-form">
        <div className="sign-in-drag" aria-hidden="true" {...dragRegion} />
        <div className="sign-in-form-body">{children}</div>
      </main>
    </div>
  );
}
