// The root view: the loading screen, the sign-in screens or the application shell.

import { useEffect, useState, type ReactElement } from "react";
import { AppShell } from "./AppShell";
import { dragRegion } from "../toolkit/controls";
import { lazyView } from "./lazyView";
import { ScreenBoundary } from "./screens/ScreenBoundary";
import { refreshAccount, useSession } from "../host/session";
import { ACCOUNT_REFRESH_INTERVAL_MS } from "./screens/signIn";

const SIGN_IN_PAGE = lazyView(() => import("./screens/SignInPage").then((module) => module.SignInPage));

export function AccountGate(): ReactElement {
  const session = useSession();
  const [loading, setLoading] = useState(true);
  const SignInPage = SIGN_IN_PAGE.useView();
  const signedOut = !session.token;

  useEffect(() => {
    if (signedOut) SIGN_IN_PAGE.load().catch((failure: unknown) => console.error("[account] the sign-in screen could not be loaded", failure));
  }, [signedOut]);

  useEffect(() => {
    let mounted = true;
    // A failed refresh keeps the session as it is; the next one tries again.
    const failed = (failure: unknown) => console.error("[account] refresh failed", failure);
    refreshAccount()
      .catch(failed)
      .finally(() => {
        if (mounted) setLoading(false);
      });
    const onOnline = () => void refreshAccount().catch(failed);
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
  if (!SignInPage) return <div className="d-window d-chrome" {...dragRegion} />;
  return (
    <ScreenBoundary resetKey="sign-in" backLabel="Back to sign-in" framed>
      <SignInPage />
    </ScreenBoundary>
  );
}
