// The words and small rules of the sign-in screens.

import { ApiError } from "../../host/account";
import type { Platform } from "../../host/platform";

export const CODE_LENGTH = 6;
export const CODE_RESEND_SECONDS = 60;
export const ACCOUNT_REFRESH_INTERVAL_MS = 1_800_000;

export const OFFLINE_SIGN_IN = "You're offline. Connect to the internet to sign in.";
export const SEND_FAILED = "That didn't work. Check the email and try again.";

/** The platform and device name a sign-in reports for this computer. */
export function signInDevice(platform: Platform): { platform: string; deviceName: string } {
  if (platform === "macos") return { platform: "mac", deviceName: "Mac" };
  if (platform === "linux") return { platform: "linux", deviceName: "Linux PC" };
  return { platform: "windows", deviceName: "Windows PC" };
}

/** The digits of what was typed, at most six. */
export function codeDigits(typed: string): string {
  return typed.replace(/\D+/g, "").slice(0, CODE_LENGTH);
}

export function sendErrorText(failure: unknown): string {
  return failure instanceof ApiError && failure.status === 0 ? OFFLINE_SIGN_IN : SEND_FAILED;
}

/** The alert after a code was refused, with the tries left when the service told them. */
export function codeErrorText(failure: unknown): string {
  if (failure instanceof ApiError && failure.status === 0) return OFFLINE_SIGN_IN;
  if (failure instanceof ApiError && failure.status === 429) return "Too many tries. Ask for a new code.";
  const left = failure instanceof ApiError ? failure.data.attemptsLeft : undefined;
  if (typeof left === "number" && Number.isFinite(left) && left > 0) {
    return `That code didn't match. ${left} ${left === 1 ? "try" : "tries"} left.`;
  }
  return "That code didn't match or has expired. Ask for a new one.";
}

/** "m:ss" of the seconds left until `resendAt`, rounded up; null once it has passed. */
export function resendCountdown(resendAt: number, now: number): string | null {
  const seconds = Math.ceil((resendAt - now) / 1000);
  if (seconds <= 0) return null;
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

/** Which of the six boxes is highlighted: the next digit's, or the last once all are typed. */
export function activeBox(code: string): number {
  return Math.min(code.length, CODE_LENGTH - 1);
}
