import { describe, expect, test } from "vitest";

import { parseQrPayload, qrPayloadText, splitKeyedFields, stretchContrast, type QrField } from "./scan-qr";

const f = (label: string, value: string, secret?: boolean): QrField => (secret ? { label, value, secret } : { label, value });

describe("reading what a QR code holds", () => {
  test.each<[string, string, string, QrField[], string?]>([
    ["https link", "https://example.org/a?b=1", "url", [f("Link", "https://example.org/a?b=1")], "https://example.org/a?b=1"],
    ["www text becomes https", "www.example.org/x", "url", [f("Link", "www.example.org/x")], "https://www.example.org/x"],
    ["a link with a space is text", "https://example.org/a b", "text", [f("Text", "https://example.org/a b")]],
    ["www without a later dot is text", "www.example", "text", [f("Text", "www.example")]],
    [
      "Wi-Fi with an escaped semicolon in the password",
      "WIFI:T:WPA;S:Home\\;Net;P:pa\\;ss\\\\word;H:true;;",
      "wifi",
      [f("Network name", "Home;Net"), f("Password", "pa;ss\\word", true), f("Security", "WPA"), f("Hidden network", "Yes")],
    ],
    ["open Wi-Fi hides a password", "WIFI:T:nopass;S:Cafe;P:ignored;;", "wifi", [f("Network name", "Cafe"), f("Security", "None (open network)")]],
    ["SAE reads WPA3", "wifi:S:Lab;T:sae;P:x;", "wifi", [f("Network name", "Lab"), f("Password", "x", true), f("Security", "WPA3")]],
    ["WPA2 stays WPA2", "WIFI:S:Lab;T:WPA2;P:x;;", "wifi", [f("Network name", "Lab"), f("Password", "x", true), f("Security", "WPA2")]],
    ["no security field", "WIFI:S:Lab;;", "wifi", [f("Network name", "Lab"), f("Security", "None (open network)")]],
    [
      "vCard with N and FN, folded",
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Q. Doe\r\nORG:Acme;Labs\r\nTITLE:Chief\r\nTEL;TYPE=CELL:+1 555 0100\r\nEMAIL:jane@exa\r\n mple.org\r\nADR:;;1 Main St;Springfield;;12345;US\r\nNOTE:two\\nlines\\, ok\r\nX-OTHER:skip\r\nEND:VCARD",
      "contact",
      [
        f("Name", "Jane Q. Doe"), f("Organisation", "Acme, Labs"), f("Title", "Chief"), f("Phone", "+1 555 0100"),
        f("Email", "jane@example.org"), f("Address", "1 Main St, Springfield, 12345, US"), f("Note", "two\nlines, ok"),
      ],
    ],
    ["vCard N alone", "BEGIN:VCARD\nN:Doe;John\nEND:VCARD", "contact", [f("Name", "John Doe")]],
    [
      "MECARD",
      "MECARD:N:Doe,John;TEL:+15550100;EMAIL:j@example.org;URL:https://example.org;ADR:1 Main St\\, Springfield;NOTE:hi;X:skip;;",
      "contact",
      [f("Name", "John Doe"), f("Phone", "+15550100"), f("Email", "j@example.org"), f("Website", "https://example.org"), f("Address", "1 Main St, Springfield"), f("Note", "hi")],
    ],
    [
      "mailto with subject and body",
      "mailto:a%40b.example?subject=Hello%20there&body=Line%201%0ALine%202",
      "email",
      [f("Email", "a@b.example"), f("Subject", "Hello there"), f("Message", "Line 1\nLine 2")],
    ],
    ["mailto with a malformed escape is text", "mailto:a@b.example?subject=100%", "text", [f("Text", "mailto:a@b.example?subject=100%")]],
    ["mailto address malformed", "mailto:%E0%A4%A@x", "text", [f("Text", "mailto:%E0%A4%A@x")]],
    ["MATMSG", "MATMSG:TO:a@b.example;SUB:Hi;BODY:Text\\;more;;", "email", [f("Email", "a@b.example"), f("Subject", "Hi"), f("Message", "Text;more")]],
    ["tel", "tel:+44 20 7946 0000", "phone", [f("Phone", "+44 20 7946 0000")]],
    ["smsto keeps colons in the message", "SMSTO:+15550100:Hello:there", "sms", [f("Phone", "+15550100"), f("Message", "Hello:there")]],
    ["sms with a body parameter", "sms:+15550100?body=Hi", "sms", [f("Phone", "+15550100"), f("Message", "Hi")]],
    ["sms without a message", "sms:+15550100", "sms", [f("Phone", "+15550100")]],
    ["geo", "geo:48.85,2.35?z=10", "geo", [f("Coordinates", "48.85, 2.35")]],
    ["plain text keeps its spaces", "  hello world \n", "text", [f("Text", "  hello world \n")]],
  ])("%s", (_name, raw, kind, fields, url) => {
    const p = parseQrPayload(raw);
    expect(p.kind).toBe(kind);
    expect(p.fields).toEqual(fields);
    expect(p.raw).toBe(raw);
    expect(p.url).toBe(url);
  });

  test("the saved text: raw for links and text, else the title and the fields", () => {
    expect(qrPayloadText(parseQrPayload(" www.example.org "))).toBe(" www.example.org ");
    expect(qrPayloadText(parseQrPayload("WIFI:T:WPA;S:Home;P:secret;;"))).toBe(
      "Wi-Fi network\nNetwork name: Home\nPassword: secret\nSecurity: WPA",
    );
    expect(qrPayloadText(parseQrPayload("geo:1,2"))).toBe("Location\nCoordinates: 1, 2");
  });

  test("keyed fields: escapes stay with their field, keys need a character before the colon", () => {
    expect(splitKeyedFields("A:1;:2;b:x\\;y;c:last")).toEqual([["A", "1"], ["B", "x;y"], ["C", "last"]]);
  });

  test("contrast stretch maps the sampled luma range onto 0..255", () => {
    const px = new Uint8ClampedArray([100, 100, 100, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 150, 150, 150, 255]);
    stretchContrast(px);
    // Only pixels 0 and 4 are sampled: 100 → 0, 150 → 255, 0 → below the range, clamped.
    expect([px[0], px[16], px[4]]).toEqual([0, 255, 0]);
  });
});
