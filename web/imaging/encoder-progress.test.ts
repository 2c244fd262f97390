import { describe, expect, it } from "vitest";
import { encodeJpegAt } from "./conversion-jpeg";
import { encodePngAt } from "./conversion-png";
import { Kernels } from "./kernels";

// The encoders' loops over stand-in kernels that do no pixel work, so the progress they report
// can be read for any picture height.
function fakeKernels(jpegRows: number): Kernels {
  const memory = new WebAssembly.Memory({ initial: 32 });
  let next = 1024;
  let rowsDone = 0;
  const exports = {
    memory,
    vk_alloc: (size: number) => {
      const pointer = next;
      next += size;
      return pointer;
    },
    vk_free: () => {},
    vk_jpeg_begin: () => ((rowsDone = 0), 1),
    vk_jpeg_total_rows: () => jpegRows,
    vk_jpeg_rows: (count: number) => (rowsDone = Math.min(jpegRows, rowsDone + count)),
    vk_jpeg_finish: () => 4,
    vk_jpeg_data: () => 0,
    vk_jpeg_release: () => {},
    vk_png_opaque: () => 1,
    vk_png_filter: () => {},
    vk_png_head: () => {},
    vk_crc32_update: () => 0,
  };
  return new Kernels(exports as unknown as ConstructorParameters<typeof Kernels>[0]);
}

const increasingToOne = (values: number[]): boolean =>
  values.length > 1 && values.every((v, i) => v > (values[i - 1] ?? 0)) && values.at(-1) === 1;

describe("encoder progress", () => {
  it.each([
    ["6480 rows (405 block rows, not a multiple of a step)", 9720, 6480],
    ["3000 rows", 4000, 3000],
    ["exactly 16 steps", 4096, 4096],
  ])("the JPEG writer reports rising fractions that end at 1: %s", (_what, width, height) => {
    const seen: number[] = [];
    encodeJpegAt(fakeKernels(Math.ceil(height / 16)), 0, width, height, { onProgress: (f) => seen.push(f) });
    expect(increasingToOne(seen), seen.join(" ")).toBe(true);
  });

  it("the PNG writer reports rising fractions that end at 1, batch by batch", async () => {
    const seen: number[] = [];
    // 300,001 filtered bytes a row: three rows to a batch.
    await encodePngAt(fakeKernels(0), 0, 100_000, 10, { onProgress: (f) => seen.push(f) });
    expect(seen).toEqual([0.3, 0.6, 0.9, 1]);
  });
});
