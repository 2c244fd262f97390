// Build-time: gives a TFLite model the input metadata the vision runtime insists on (an RGB
// image tensor with its normalisation), so that the face and person models of the npm packages,
// which were published without it, load. The model is not re-encoded: a new root table is put in
// front of the untouched original, pointing into it for everything but the buffer and metadata
// lists, which gain one buffer holding the metadata flatbuffer.

const MODEL_ID = "TFL3";
const METADATA_ID = "M001";
export const METADATA_NAME = "TFLITE_METADATA";

// Field slots of the tables used, in schema order (a union takes two: its type, then its value).
const MODEL = { version: 0, operatorCodes: 1, subgraphs: 2, description: 3, buffers: 4, metadataBuffer: 5, metadata: 6, signatureDefs: 7 };
const MODEL_FIELDS = 8;

export interface ImageInputMetadata {
  name: string;
  mean: number[];
  std: number[];
}

/** A flatbuffer written back to front, as the format's own builders do: children before parents. */
class Builder {
  private bytes = new Uint8Array(1024);
  private head = this.bytes.length; // everything from head to the end is written
  private fields: number[] = [];
  private tableStart = 0;

  get offset(): number {
    return this.bytes.length - this.head;
  }

  private grow(need: number): void {
    while (this.head < need) {
      const old = this.bytes;
      const bigger = new Uint8Array(old.length * 2);
      bigger.set(old, old.length);
      this.head += old.length;
      this.bytes = bigger;
    }
  }

  /** Pads so that after `extra` more bytes the written part is a multiple of `size`. */
  align(size: number, extra = 0): void {
    const pad = (size - ((this.offset + extra) % size)) % size;
    this.grow(pad + extra);
    this.head -= pad;
    this.bytes.fill(0, this.head, this.head + pad);
  }

  raw(data: Uint8Array): number {
    this.grow(data.length);
    this.head -= data.length;
    this.bytes.set(data, this.head);
    return this.offset;
  }

  private put(size: number, write: (view: DataView) => void): void {
    this.align(size);
    this.grow(size);
    this.head -= size;
    write(new DataView(this.bytes.buffer, this.head, size));
  }
  u8(v: number): void {
    this.put(1, (d) => d.setUint8(0, v));
  }
  u16(v: number): void {
    this.put(2, (d) => d.setUint16(0, v, true));
  }
  i32(v: number): void {
    this.put(4, (d) => d.setInt32(0, v, true));
  }
  u32(v: number): void {
    this.put(4, (d) => d.setUint32(0, v, true));
  }
  f32(v: number): void {
    this.put(4, (d) => d.setFloat32(0, v, true));
  }
  /** A reference to an object already written (its offset from the end). */
  ref(target: number): void {
    this.align(4);
    this.u32(this.offset + 4 - target);
  }

  string(text: string): number {
    const data = new TextEncoder().encode(text);
    this.align(4, data.length + 1);
    this.grow(data.length + 1);
    this.head -= 1;
    this.bytes[this.head] = 0;
    this.raw(data);
    this.u32(data.length);
    return this.offset;
  }
  bytesVector(data: Uint8Array, alignment = 4): number {
    this.align(Math.max(4, alignment), data.length);
    this.raw(data);
    this.u32(data.length);
    return this.offset;
  }
  refVector(targets: readonly number[]): number {
    this.align(4, targets.length * 4);
    for (let i = targets.length - 1; i >= 0; i--) this.ref(targets[i]!);
    this.u32(targets.length);
    return this.offset;
  }
  floatVector(values: readonly number[]): number {
    this.align(4, values.length * 4);
    for (let i = values.length - 1; i >= 0; i--) this.f32(values[i]!);
    this.u32(values.length);
    return this.offset;
  }

  startTable(fieldCount: number): void {
    this.fields = new Array<number>(fieldCount).fill(0);
    this.tableStart = this.offset;
  }
  fieldRef(slot: number, target: number): void {
    this.ref(target);
    this.fields[slot] = this.offset;
  }
  fieldU8(slot: number, v: number): void {
    this.u8(v);
    this.fields[slot] = this.offset;
  }
  fieldU32(slot: number, v: number): void {
    this.u32(v);
    this.fields[slot] = this.offset;
  }
  /** Ends the table with its own vtable written just before it. */
  endTable(): number {
    this.i32(0); // the vtable's offset, filled in below
    const table = this.offset;
    let used = this.fields.length;
    while (used > 0 && this.fields[used - 1] === 0) used--;
    for (let i = used - 1; i >= 0; i--) this.u16(this.fields[i] ? table - this.fields[i]! : 0);
    this.u16(table - this.tableStart);
    this.u16(4 + 2 * used);
    const vtable = this.offset;
    const at = this.bytes.length - table;
    new DataView(this.bytes.buffer).setInt32(at, vtable - table, true); // the vtable lies before the table
    return table;
  }

  finish(root: number, identifier: string): Uint8Array {
    this.align(16, 8);
    this.raw(new TextEncoder().encode(identifier));
    this.ref(root);
    return this.bytes.slice(this.head);
  }
}

/** The ModelMetadata flatbuffer for one image input tensor. */
export function imageInputMetadata(input: ImageInputMetadata): Uint8Array {
  const b = new Builder();
  const mean = b.floatVector(input.mean);
  const std = b.floatVector(input.std);
  b.startTable(2); // NormalizationOptions
  b.fieldRef(0, mean);
  b.fieldRef(1, std);
  const normalisation = b.endTable();
  b.startTable(2); // ProcessUnit { options: NormalizationOptions }
  b.fieldU8(0, 1);
  b.fieldRef(1, normalisation);
  const unit = b.endTable();
  const units = b.refVector([unit]);
  b.startTable(2); // ImageProperties { color_space: RGB }
  b.fieldU8(0, 1);
  const image = b.endTable();
  b.startTable(3); // Content { content_properties: ImageProperties }
  b.fieldU8(0, 2);
  b.fieldRef(1, image);
  const content = b.endTable();
  const tensorName = b.string("image");
  b.startTable(7); // TensorMetadata
  b.fieldRef(0, tensorName);
  b.fieldRef(3, content);
  b.fieldRef(4, units);
  const tensor = b.endTable();
  const inputs = b.refVector([tensor]);
  b.startTable(9); // SubGraphMetadata
  b.fieldRef(2, inputs);
  const subgraph = b.endTable();
  const subgraphs = b.refVector([subgraph]);
  const name = b.string(input.name);
  const parser = b.string("1.0.0");
  b.startTable(8); // ModelMetadata
  b.fieldRef(0, name);
  b.fieldRef(3, subgraphs);
  b.fieldRef(7, parser);
  return b.finish(b.endTable(), METADATA_ID);
}

// ---- reading ------------------------------------------------------------------------------------

export class FlatTable {
  constructor(
    readonly view: DataView,
    readonly at: number,
  ) {}
  private slot(field: number): number {
    const vtable = this.at - this.view.getInt32(this.at, true);
    const size = this.view.getUint16(vtable, true);
    if (4 + 2 * field >= size) return 0;
    return this.view.getUint16(vtable + 4 + 2 * field, true);
  }
  /** The absolute position a field's value is stored at, or 0 when absent. */
  position(field: number): number {
    const s = this.slot(field);
    return s ? this.at + s : 0;
  }
  target(field: number): number {
    const p = this.position(field);
    return p ? p + this.view.getUint32(p, true) : 0;
  }
  table(field: number): FlatTable | null {
    const t = this.target(field);
    return t ? new FlatTable(this.view, t) : null;
  }
  u8(field: number): number {
    const p = this.position(field);
    return p ? this.view.getUint8(p) : 0;
  }
  u32(field: number): number {
    const p = this.position(field);
    return p ? this.view.getUint32(p, true) : 0;
  }
  string(field: number): string | null {
    const t = this.target(field);
    if (!t) return null;
    const length = this.view.getUint32(t, true);
    return new TextDecoder().decode(new Uint8Array(this.view.buffer, this.view.byteOffset + t + 4, length));
  }
  /** Absolute positions of a vector of tables. */
  tables(field: number): FlatTable[] {
    const t = this.target(field);
    if (!t) return [];
    const n = this.view.getUint32(t, true);
    return Array.from({ length: n }, (_, i) => {
      const p = t + 4 + 4 * i;
      return new FlatTable(this.view, p + this.view.getUint32(p, true));
    });
  }
  floats(field: number): number[] {
    const t = this.target(field);
    if (!t) return [];
    return Array.from({ length: this.view.getUint32(t, true) }, (_, i) => this.view.getFloat32(t + 4 + 4 * i, true));
  }
  bytes(field: number): Uint8Array {
    const t = this.target(field);
    if (!t) return new Uint8Array(0);
    return new Uint8Array(this.view.buffer, this.view.byteOffset + t + 4, this.view.getUint32(t, true));
  }
}

export function rootTable(data: Uint8Array, identifier: string): FlatTable {
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  const id = new TextDecoder().decode(data.subarray(4, 8));
  if (id !== identifier) throw new Error(`not a ${identifier} flatbuffer (found "${id}")`);
  return new FlatTable(view, view.getUint32(0, true));
}

/** The metadata flatbuffer of a model, or null. */
export function modelMetadata(model: Uint8Array): FlatTable | null {
  const root = rootTable(model, MODEL_ID);
  const entry = root.tables(MODEL.metadata).find((m) => m.string(0) === METADATA_NAME);
  if (!entry) return null;
  const buffer = root.tables(MODEL.buffers)[entry.u32(1)];
  return buffer ? rootTable(buffer.bytes(0), METADATA_ID) : null;
}

// ---- the model ----------------------------------------------------------------------------------

/** The model with its image input described; a model that already carries metadata is refused. */
export function withImageInputMetadata(model: Uint8Array, input: ImageInputMetadata): Uint8Array {
  const root = rootTable(model, MODEL_ID);
  if (root.tables(MODEL.metadata).some((m) => m.string(0) === METADATA_NAME)) {
    throw new Error("the model already carries metadata");
  }
  const metadata = imageInputMetadata(input);
  const b = new Builder();
  // The original goes last (written first), on a 16-byte boundary so its own alignment holds.
  b.align(16, model.length);
  const base = b.raw(model); // offset from the end of the original's first byte
  const old = (position: number) => base - position; // an original position as an offset from the end

  const oldBuffers = root.tables(MODEL.buffers).map((t) => old(t.at));
  const oldMetadata = root.tables(MODEL.metadata).map((t) => old(t.at));
  const data = b.bytesVector(metadata, 16);
  b.startTable(1); // Buffer { data }
  b.fieldRef(0, data);
  const buffer = b.endTable();
  const buffers = b.refVector([...oldBuffers, buffer]);
  const name = b.string(METADATA_NAME);
  b.startTable(2); // Metadata { name, buffer }
  b.fieldRef(0, name);
  b.fieldU32(1, oldBuffers.length);
  const entry = b.endTable();
  const metadataList = b.refVector([...oldMetadata, entry]);

  b.startTable(MODEL_FIELDS);
  for (const field of [MODEL.operatorCodes, MODEL.subgraphs, MODEL.description, MODEL.metadataBuffer, MODEL.signatureDefs]) {
    const target = root.target(field);
    if (target) b.fieldRef(field, old(target));
  }
  b.fieldRef(MODEL.buffers, buffers);
  b.fieldRef(MODEL.metadata, metadataList);
  b.fieldU32(MODEL.version, root.u32(MODEL.version));
  return b.finish(b.endTable(), MODEL_ID);
}

/** The input normalisation a model's metadata declares, for checks. */
export function declaredInput(model: Uint8Array): { colorSpace: number; mean: number[]; std: number[] } | null {
  const meta = modelMetadata(model);
  const tensor = meta?.tables(3)[0]?.tables(2)[0];
  if (!tensor) return null;
  const image = tensor.table(3)?.table(1);
  const normalisation = tensor.tables(4).find((u) => u.u8(0) === 1)?.table(1);
  return { colorSpace: image?.u8(0) ?? 0, mean: normalisation?.floats(0) ?? [], std: normalisation?.floats(1) ?? [] };
}
