// The code step: six boxes over one hidden input; the sixth digit checks the code at once.

import { useEffect, useRef, useState, type ReactElement } from "react";
import { textLink } from "../../toolkit/controls";
import { PLATFORM } from "../../host/platform";
import { verifySignInCode } from "../../host/session";
import { activeBox, CODE_LENGTH, codeDigits, codeErrorText, resendCountdown, signInDevice } from "./signIn";

interface CodeEntryProps {
  email: string;
  resendAt: number;
  sending: boolean;
  sendError: string | null;
  onBack: () => void;
  onResend: () => void;
}

export function CodeEntry({ email, resendAt, sending, sendError, onBack, onResend }: CodeEntryProps): ReactElement {
  const [code, setCode] = useState("");
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [focused, setFocused] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const inputRef = useRef<HTMLInputElement | null>(null);

  useEffect(() => {
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(timer);
  }, [resendAt]);

  const check = async (digits: string) => {
    setChecking(true);
    setError(null);
    try {
      const device = signInDevice(PLATFORM);
      await verifySignInCode(email, digits, device.platform, device.deviceName);
    } catch (failure) {
      setCode("");
      setError(codeErrorText(failure));
      setChecking(false);
      requestAnimationFrame(() => inputRef.current?.focus());
    }
  };

  const onChange = (typed: string) => {
    const digits = codeDigits(typed);
    setCode(digits);
    if (digits.length === CODE_LENGTH && !checking) void check(digits);
  };

  const countdown = resendCountdown(resendAt, now);
  const alert = error ?? sendError;

  return (
    <div className="sign-in-step">
      <h1 className="sign-in-heading">Check your email</h1>
      <p className="sign-in-text">
        We sent a 6-digit code to <strong>{email}</strong>.
      </p>
      <div className="code-boxes" onClick={() => inputRef.current?.focus()}>
        <input
          ref={inputRef}
          className="code-input"
          aria-label="6-digit code"
          inputMode="numeric"
          autoComplete="one-time-code"
          maxLength={CODE_LENGTH}
          autoFocus
          disabled={checking}
          value={code}
          onChange={(event) => onChange(event.target.value)}
          onFocus={() => setFocused(true)}
          onBlur={() => setFocused(false)}
        />
        {Array.from({ length: CODE_LENGTH }, (_, index) => (
          <span
            key={index}
            className={`code-box${focused && !checking && index === activeBox(code) ? " is-active" : ""}`}
            aria-hidden="true"
          >
            {code[index] ?? ""}
          </span>
        ))}
      </div>
      {checking && <p className="sign-in-text">Checking the code…</p>}
      {alert && (
        <p className="sign-in-alert" role="alert">
          {alert}
        </p>
      )}
      <div className="sign-in-footer">
        <button type="button" className={textLink} onClick={onBack}>
          Use a different email
        </button>
        {countdown !== null ? (
          <span className="sign-in-resend">Resend in {countdown}</span>
        ) : (
          <button type="button" className={textLink} onClick={onResend} disabled={sending}>
            {sending ? "Sending…" : "Send a new code"}
          </button>
        )}
      </div>
    </div>
  );
}
