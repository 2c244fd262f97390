// The root view.
// Placeholder: the account service and the sign-in screens are a later issue, so the gate
// shows the application shell at once. The later issue adds "Loading your account…", SignInPage,
// the refresh on "online" and every 30 minutes.

import type { ReactElement } from "react";
import { AppShell } from "./AppShell";

export function AccountGate(): ReactElement {
  return <AppShell />;
}
