import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, test } from "vitest";

import { declaredInput, imageInputMetadata, rootTable, withImageInputMetadata } from "./tflite-metadata";

const modelFile = (file: string) => new Uint8Array(readFileSync(path.join(import.meta.dirname, "../node_modules", file)));

describe("TFLite input metadata", () => {
  test.each([
    ["@mediapipe/face_detection/face_detection_short_range.tflite", [127.5], [127.5]],
    ["@mediapipe/selfie_segmentation/selfie_segmentation.tflite", [0], [255]],
  ])("%s gains an RGB input with its normalisation and keeps the rest", (file, mean, std) => {
    const model = modelFile(file);
    const out = withImageInputMetadata(model, { name: "model", mean, std });
    expect(declaredInput(model)).toBeNull();
    expect(declaredInput(out)).toEqual({ colorSpace: 1, mean, std });
    expect(out.length % 16).toBe(0);
    const before = rootTable(model, "TFL3");
    const after = rootTable(out, "TFL3");
    expect(after.u32(0)).toBe(before.u32(0));
    expect(after.tables(4).length).toBe(before.tables(4).length + 1);
    // Every buffer and tensor of the original reads the same through the new root.
    before.tables(4).forEach((buffer, i) => expect(after.tables(4)[i]!.bytes(0)).toEqual(buffer.bytes(0)));
    const tensors = (root: ReturnType<typeof rootTable>) => root.tables(2)[0]!.tables(0).map((t) => t.string(3));
    expect(tensors(after)).toEqual(tensors(before));
    // The original's data keeps its alignment: it sits at a multiple of 16.
    expect(Buffer.from(out).indexOf(Buffer.from(model)) % 16).toBe(0);
    expect(() => withImageInputMetadata(out, { name: "again", mean, std })).toThrow(/already/);
  });

  test("the metadata buffer carries its own identifier and aligned vectors", () => {
    const meta = imageInputMetadata({ name: "face", mean: [127.5], std: [127.5] });
    expect(new TextDecoder().decode(meta.subarray(4, 8))).toBe("M001");
    const root = rootTable(meta, "M001");
    expect(root.string(0)).toBe("face");
    expect(root.string(7)).toBe("1.0.0");
    expect(() => rootTable(meta, "TFL3")).toThrow(/not a TFL3/);
  });
});
