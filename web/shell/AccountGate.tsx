// The root view: the loading screen, the sign-in screens or the application shell.

import { useEffect, useState, type ReactElement } from "react";
import { AppShell } from "./AppShell";
import { dragRegion } from "./controls";
import { refreshAccount, useSession } from "./session";
import { ACCOUNT_REFRESH_INTERVAL_MS } from "./signIn";
import { SignInPage } from "./SignInPage";

export function AccountGate(): ReactElement {
  const session = useSession();
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let mounted = true;
    refreshAccount().finally(() => {
      if (mounted) setLoading(false);
    });
    const onOnline = () => void refreshAccount();
    window.addEventListener("online", onOnline);
    const timer = setInterval(onOnline, ACCOUNT_REFRESH_INTERVAL_MS);
    return () => {
      mounted = false;
      window.removeEventListener("online", onOnline);
      clearInterval(timer);
    };
  }, []);

  if (loading && session.token && !session.me) {
    return (
      <div className="account-loading d-window d-chrome" {...dragRegion}>
        Loading your account…
      </div>
    );
  }
  if (session.token) return <AppShell />;
  return <SignInPage />;
}
