// A form as multipart/form-data bytes, written here rather than by the web view: its own
// serialisation of a form cannot read every File (those a drop hands over among them).

const CRLF = "\r\n";

/** A form's fields could not be read (a file that went away or cannot be opened). */
export class FormReadError extends Error {
  readonly fileName: string;

  constructor(fileName: string, cause: unknown) {
    super(`could not read ${fileName}: ${cause instanceof Error ? cause.message : String(cause)}`);
    this.name = "FormReadError";
    this.fileName = fileName;
  }
}

// As browsers escape names and file names in a part's header.
function escapeName(name: string): string {
  return name.replace(/\n/g, "%0A").replace(/\r/g, "%0D").replace(/"/g, "%22");
}

function normaliseLineBreaks(text: string): string {
  return text.replace(/\r\n|\r|\n/g, "\r\n");
}

export function randomBoundary(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return "----VornFormBoundary" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export interface MultipartBody {
  bytes: Uint8Array<ArrayBuffer>;
  contentType: string;
}

async function fileBytes(file: Blob, name: string): Promise<Uint8Array> {
  try {
    return new Uint8Array(await file.arrayBuffer());
  } catch (cause) {
    throw new FormReadError(name, cause);
  }
}

/** The form's entries in order: each a header block and its bytes, the closing delimiter last. */
export async function multipartBody(form: FormData, boundary: string = randomBoundary()): Promise<MultipartBody> {
  const encoder = new TextEncoder();
  const pieces: Uint8Array[] = [];
  for (const [name, value] of form.entries()) {
    let head = `--${boundary}${CRLF}Content-Disposition: form-data; name="${escapeName(name)}"`;
    if (typeof value === "string") {
      pieces.push(encoder.encode(`${head}${CRLF}${CRLF}${normaliseLineBreaks(value)}${CRLF}`));
      continue;
    }
    const fileName = value.name;
    head += `; filename="${escapeName(fileName)}"${CRLF}Content-Type: ${value.type || "application/octet-stream"}${CRLF}${CRLF}`;
    pieces.push(encoder.encode(head), await fileBytes(value, fileName), encoder.encode(CRLF));
  }
  pieces.push(encoder.encode(`--${boundary}--${CRLF}`));
  const bytes = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return { bytes, contentType: `multipart/form-data; boundary=${boundary}` };
}
