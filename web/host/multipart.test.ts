import { describe, expect, it } from "vitest";
import { FormReadError, multipartBody } from "./multipart";

describe("multipartBody", () => {
  it("writes every entry in order so that a standard parser reads back the same form", async () => {
    const binary = new Uint8Array([0, 13, 10, 45, 45, 255, 128]);
    const form = new FormData();
    form.append("file", new File([binary], 'Brief "final".docx', { type: "application/msword" }), 'Brief "final".docx');
    form.append("mode", "editable");
    form.append("note", "two\nlines");
    form.append("blob", new File(["x"], "untyped"));
    const body = await multipartBody(form, "b0undary");
    expect(body.contentType).toBe("multipart/form-data; boundary=b0undary");
    const text = new TextDecoder("latin1").decode(body.bytes);
    expect(text.startsWith('--b0undary\r\nContent-Disposition: form-data; name="file"; filename="Brief %22final%22.docx"\r\n')).toBe(true);
    expect(text.endsWith("\r\n--b0undary--\r\n")).toBe(true);

    const back = await new Response(body.bytes, { headers: { "content-type": body.contentType } }).formData();
    expect([...back.keys()]).toEqual(["file", "mode", "note", "blob"]);
    const file = back.get("file") as File;
    expect([file.name, file.type]).toEqual(['Brief "final".docx', "application/msword"]);
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(binary);
    expect([back.get("mode"), back.get("note")]).toEqual(["editable", "two\r\nlines"]);
    expect((back.get("blob") as File).type).toBe("application/octet-stream");
  });

  it("names the file it could not read", async () => {
    const unreadable = new File(["x"], "gone.docx");
    Object.defineProperty(unreadable, "arrayBuffer", { value: () => Promise.reject(new DOMException("not readable", "NotReadableError")) });
    // A real form copies the File it is given; this one hands out the unreadable one itself.
    const form = { entries: () => [["file", unreadable]][Symbol.iterator]() } as unknown as FormData;
    const failure = await multipartBody(form).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(FormReadError);
    expect((failure as FormReadError).fileName).toBe("gone.docx");
  });
});
