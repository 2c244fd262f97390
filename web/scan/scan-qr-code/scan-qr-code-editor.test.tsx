// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, test } from "vitest";

import { qrFileText } from "./scan-qr-code";
import { linkNotice, qrBlockReason, QrResultCard, type PhotoState } from "./scan-qr-code-editor";
import { parseQrPayload } from "../scan-qr";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function render(element: React.ReactElement): HTMLElement {
  const host = document.createElement("div");
  document.body.appendChild(host);
  act(() => createRoot(host).render(element));
  return host;
}

describe("QR results", () => {
  test("a Wi-Fi card hides the password until Show, copies all but security, and ends with the note", () => {
    const host = render(<QrResultCard payload={parseQrPayload("WIFI:T:WPA;S:Home;P:abc;H:true;;")} />);
    expect(host.querySelector("[role=group]")?.getAttribute("aria-label")).toBe("Wi-Fi network");
    const values = () => [...host.querySelectorAll(".qr-card-value")].map((e) => e.textContent);
    expect(values()).toEqual(["Home", "••••••", "WPA", "Yes"]);
    expect([...host.querySelectorAll("button[aria-label]")].map((b) => b.getAttribute("aria-label"))).toEqual(["Copy network name", "Copy password"]);
    const show = [...host.querySelectorAll("button")].find((b) => b.textContent === "Show")!;
    act(() => show.click());
    expect(values()[1]).toBe("abc");
    expect(show.textContent).toBe("Hide");
    expect(show.getAttribute("aria-pressed")).toBe("true");
    expect(host.textContent).toContain("A web page can't join a Wi-Fi network for you.");
  });

  test("a link card names its host and warns about http", () => {
    expect(linkNotice("http://example.org:8080/x")).toBe("Opens example.org:8080. This link is not encrypted (http). Check the address before you open it.");
    expect(linkNotice("https://example.org/")).toBe("Opens example.org. Check the address before you open it.");
    const host = render(<QrResultCard payload={parseQrPayload("www.example.org")} />);
    const link = host.querySelector("a")!;
    expect([link.textContent, link.getAttribute("href"), link.getAttribute("rel"), link.getAttribute("target")]).toEqual([
      "Open link", "https://www.example.org", "noopener noreferrer nofollow", "_blank",
    ]);
  });

  test("blocking: a failed photo among several, or no code anywhere once every photo is read", () => {
    const a = new File(["a"], "a.jpg");
    const b = new File(["b"], "b.jpg");
    const done = (n: number): PhotoState => ({ status: "done", payloads: Array.from({ length: n }, () => parseQrPayload("x")) });
    expect(qrBlockReason([a, b], new Map([[a, { status: "failed", message: "We couldn't read a.jpg." }]]))).toBe(
      "We couldn't read a.jpg. Remove it from the list to continue.",
    );
    expect(qrBlockReason([a], new Map([[a, { status: "failed" as const, message: "m" }]]))).toBe(
      "No QR code was found in this image. Try another photo or the live camera.",
    );
    expect(qrBlockReason([a, b], new Map<File, PhotoState>([[a, done(0)], [b, { status: "reading" }]]))).toBe("Reading the code…");
    expect(qrBlockReason([a, b], new Map<File, PhotoState>([[a, done(1)]]))).toBe("Reading the code…");
    expect(qrBlockReason([a, b], new Map([[a, done(0)], [b, done(0)]]))).toBe(
      "No QR code was found in these images. Try other photos or the live camera.",
    );
    expect(qrBlockReason([a, b], new Map([[a, done(0)], [b, done(1)]]))).toBeNull();
  });

  test("a photo's text file: the codes separated by an empty line, or the sentence for none", () => {
    expect(qrFileText(["tel:1", "hello"])).toBe("Phone number\nPhone: 1\n\nhello");
    expect(qrFileText([])).toBe("No QR code found in this image.");
  });
});
