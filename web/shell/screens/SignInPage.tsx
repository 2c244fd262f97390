// The e-mail step of sign-in; the code step follows once a code was sent.

import { useState, type FormEvent, type ReactElement } from "react";
import { primaryButtonLarge } from "../../toolkit/controls";
import { CodeEntry } from "./CodeEntry";
import { startSignIn } from "../../host/session";
import { CODE_RESEND_SECONDS, sendErrorText } from "./signIn";
import { SignInFrame } from "./SignInFrame";

export function SignInPage(): ReactElement {
  const [email, setEmail] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [resendAt, setResendAt] = useState(0);

  const send = async () => {
    if (!email.includes("@") || sending) return;
    setError(null);
    setSending(true);
    const address = email.trim();
    try {
      await startSignIn(address);
      setSentTo(address);
      setResendAt(Date.now() + CODE_RESEND_SECONDS * 1000);
    } catch (failure) {
      setError(sendErrorText(failure));
    } finally {
      setSending(false);
    }
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void send();
  };

  if (sentTo !== null) {
    return (
      <SignInFrame>
        <CodeEntry
          email={sentTo}
          resendAt={resendAt}
          sending={sending}
          sendError={error}
          onBack={() => {
            setSentTo(null);
            setError(null);
          }}
          onResend={() => void send()}
        />
      </SignInFrame>
    );
  }

  return (
    <SignInFrame>
      <form className="sign-in-step" onSubmit={onSubmit} noValidate>
        <h1 className="sign-in-heading">Sign in to Vorn</h1>
        <p className="sign-in-text">Use the email of your Vorn account. We'll send a 6-digit code, no password needed.</p>
        <label className="field-label" htmlFor="sign-in-email">
          Email
        </label>
        <input
          id="sign-in-email"
          className="sign-in-input"
          type="email"
          autoComplete="email"
          placeholder="you@example.com"
          autoFocus
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
        <button type="submit" className={`${primaryButtonLarge} sign-in-submit`} disabled={sending || !email.includes("@")}>
          {sending ? "Sending…" : "Send code"}
        </button>
        {error && (
          <p className="sign-in-alert" role="alert">
            {error}
          </p>
        )}
      </form>
    </SignInFrame>
  );
}
