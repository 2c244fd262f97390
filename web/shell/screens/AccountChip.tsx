// The account's initial and e-mail, with the links to About and Settings.

import type { ReactElement } from "react";
import { Info, Settings } from "lucide-react";
import { useSession } from "../../host/session";
import { focusRing } from "../../toolkit/controls";

export function accountInitial(email: string | null): string {
  const first = email ? [...email][0] : undefined;
  return first ? first.toUpperCase() : "?";
}

function ChipLink({ href, label, current, children }: { href: string; label: string; current: boolean; children: ReactElement }) {
  return (
    <a
      href={href}
      className={`chip-link ${focusRing}${current ? " is-current" : ""}`}
      aria-label={label}
      title={label}
      aria-current={current ? "page" : undefined}
    >
      {children}
    </a>
  );
}

export function AccountChip({ route }: { route: string }): ReactElement {
  const { email } = useSession();
  return (
    <div className="account-chip">
      <div className="account-chip-who">
        <span className="account-chip-avatar d-glossy" aria-hidden="true">
          {accountInitial(email)}
        </span>
        <span className="account-chip-email">{email ?? ""}</span>
      </div>
      <div className="account-chip-links">
        <ChipLink href="#/about" label="Updates and about" current={route === "/about"}>
          <Info size={16} aria-hidden="true" />
        </ChipLink>
        <ChipLink href="#/settings" label="Settings" current={route === "/settings"}>
          <Settings size={16} aria-hidden="true" />
        </ChipLink>
      </div>
    </div>
  );
}
