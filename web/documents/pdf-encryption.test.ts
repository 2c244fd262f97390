import { describe, expect, test } from "vitest";
import { hasImpossibleKeyLength } from "./pdf-encryption";

const file = (dictionary: string, objects = "") =>
  new TextEncoder().encode(`%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\n7 0 obj\n${dictionary}\nendobj\n${objects}trailer\n<< /Encrypt 7 0 R >>\n`);

describe("an encryption key no password can make", () => {
  test.each([
    ["RC4 128, as written", "<< /Filter /Standard /V 2 /R 3 /Length 128 /O <00> /U <00> /P -4 >>", false],
    ["RC4 with a 256-bit length", "<< /Filter /Standard /V 2 /R 3 /Length 256 /O <00> /U <00> /P -4 >>", true],
    ["RC4 with a length not in whole bytes", "<< /Filter/Standard/V 2/R 3/Length 100/P -4 >>", true],
    ["RC4 below 40 bits", "<< /Filter /Standard /V 3 /R 3 /Length 32 >>", true],
    ["RC4 without a length", "<< /Filter /Standard /V 2 /R 3 /P -4 >>", false],
    ["V 1 ignores its length", "<< /Filter /Standard /V 1 /R 2 /Length 256 >>", false],
    ["AES (V 4) lengths are the crypt filters'", "<< /Filter /Standard /V 4 /R 4 /Length 256 /CF << /StdCF << /Length 16 >> >> >>", false],
    ["AES-256 (V 5)", "<< /Filter /Standard /V 5 /R 6 /Length 256 >>", false],
    ["another handler", "<< /Filter /Other /V 2 /Length 256 >>", false],
    ["RC4 128 by reference", "<< /Filter /Standard /V 2 /R 3 /Length 92 0 R /P -4 >>", false, "92 0 obj\n128\nendobj\n"],
    ["RC4 by reference to 256 bits", "<< /Filter /Standard /V 2 /R 3 /Length 92 0 R /P -4 >>", true, "92 0 obj 256 endobj\n"],
    ["the version by reference", "<< /Filter /Standard /V 12 0 R /R 3 /Length 256 >>", true, "12 0 obj\n2\nendobj\n"],
    // Not readable from the bytes (in a compressed object stream, or missing): a lock, as the readers say.
    ["a length by reference that is not in the text", "<< /Filter /Standard /V 2 /R 3 /Length 92 0 R /P -4 >>", false],
  ])("%s", (_, dictionary, impossible, objects?: string) => {
    expect(hasImpossibleKeyLength(file(dictionary, objects))).toBe(impossible);
  });
});
