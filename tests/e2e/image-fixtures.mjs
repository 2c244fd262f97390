// Image fixtures made at test time with Debian's tools (ImageMagick, heif-enc, cwebp).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

export const fixtureDir = mkdtempSync(path.join(os.tmpdir(), "vorn-images-"));

export function run(command, ...args) {
  return execFileSync(command, args, { stdio: ["ignore", "pipe", "pipe"] });
}

/** A file in the fixture folder made by `make(outPath)`; returns its path. */
export function fixture(name, make) {
  const out = path.join(fixtureDir, name);
  make(out);
  return out;
}

export const bytesOf = (file) => [...readFileSync(file)];

// Display P3 colorants adapted to D50, as profiles carry them.
export const P3_COLORANTS = [
  [0.515102, 0.241182, -0.00104941],
  [0.291965, 0.692236, 0.0418818],
  [0.157153, 0.0665819, 0.784378],
];
const SRGB_CURVE = [2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045];

/** A matrix/TRC RGB profile with the Display P3 colorants and the sRGB curve. */
export function p3Profile() {
  const fixed = (v) => {
    const b = Buffer.alloc(4);
    b.writeInt32BE(Math.round(v * 65536));
    return b;
  };
  const xyz = (v) => Buffer.concat([Buffer.from("XYZ \0\0\0\0", "latin1"), ...v.map(fixed)]);
  const para = Buffer.concat([Buffer.from("para\0\0\0\0\0\x03\0\0", "latin1"), ...SRGB_CURVE.map(fixed)]);
  const tags = [
    ["rXYZ", xyz(P3_COLORANTS[0])], ["gXYZ", xyz(P3_COLORANTS[1])], ["bXYZ", xyz(P3_COLORANTS[2])],
    ["wtpt", xyz([0.9642, 1, 0.82491])], ["rTRC", para], ["gTRC", para], ["bTRC", para],
  ];
  let offset = 128 + 4 + 12 * tags.length;
  const count = Buffer.alloc(4);
  count.writeUInt32BE(tags.length);
  const table = [count];
  const data = [];
  for (const [sig, body] of tags) {
    const entry = Buffer.alloc(12);
    entry.write(sig, 0, "latin1");
    entry.writeUInt32BE(offset, 4);
    entry.writeUInt32BE(body.length, 8);
    table.push(entry);
    const padded = Buffer.concat([body, Buffer.alloc((4 - (body.length % 4)) % 4)]);
    data.push(padded);
    offset += padded.length;
  }
  const header = Buffer.alloc(128);
  header.writeUInt32BE(offset, 0);
  header.writeUInt32BE(0x02100000, 8);
  header.write("mntr", 12, "latin1");
  header.write("RGB ", 16, "latin1");
  header.write("XYZ ", 20, "latin1");
  header.write("acsp", 36, "latin1");
  return Buffer.concat([header, ...table, ...data]);
}

/** The sRGB value of a P3 colour, by the formulas the conversion follows. */
export function p3ToSrgb(rgb) {
  const D50_TO_SRGB = [
    [3.1338561, -1.6168667, -0.4906146],
    [-0.9787684, 1.9161415, 0.033454],
    [0.0719453, -0.2289914, 1.4052427],
  ];
  const decode = (v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  const encode = (x) => (x <= 0.0031308 ? 12.92 * x : 1.055 * x ** (1 / 2.4) - 0.055);
  const linear = rgb.map((v) => decode(v / 255));
  const xyz = [0, 1, 2].map((r) => P3_COLORANTS.reduce((s, col, c) => s + col[r] * linear[c], 0));
  return D50_TO_SRGB.map((row) => {
    const v = row.reduce((s, m, i) => s + m * xyz[i], 0);
    return Math.round(encode(Math.min(1, Math.max(0, v))) * 255);
  });
}

export function writeP3Profile() {
  const file = path.join(fixtureDir, "display-p3.icc");
  writeFileSync(file, p3Profile());
  return file;
}
