#!/usr/bin/env python3
"""A stand-in for the conversion service, over HTTPS on 127.0.0.1, for tests.

Usage: converter_standin.py --dir DIR --origin ORIGIN [--lifetime S] [--watch-stdin]

  POST /convert, /convert/ppt-to-pdf, /convert/xls-to-pdf, /convert/pdf-to-ppt,
       /convert/pdf-to-xls
Each request must carry Origin = ORIGIN (403 otherwise), an X-Vorn-Token that the account
stand-in of the same DIR issued (403 otherwise) and a multipart/form-data body with exactly
one file part named "file" (400 otherwise). The answer is 200 with the converted type, a body
"converted <route> <file name> <size> <other fields>" and
  Content-Disposition: attachment; filename="<stem>.<out>"; filename*=UTF-8''<stem> (converted).<out>
(percent-encoded). A file sent with a token issued for "document-viewer" is rendered instead:
the answer to a PDF route is a real two-page PDF, "Rendered <file name> <size>" on page 1.
The log keeps the form: {"file": [name, size], "fields": {...}}.

  POST /convert/ocr
The same checks; the answer is the recognition JSON: {"engine": "paddle", "pages": [...]}, one
page per number of the "pages" field (page 1 when there is none), each with the lines of
ocr_lines(n): two fragments of one row given right one first, then a second row. A scripted
entry {"status": 200, "body": {...}} answers with that JSON instead.
Failures are scripted per path (see standin_serve), e.g. {"/convert/ppt-to-pdf": [502]} or
{"*": [{"status": 524, "body": {"error": "A timeout occurred"}}]}.
"""

import email.parser
import email.policy
import os
import sys
import urllib.parse

sys.dont_write_bytecode = True  # the source tree stays as checked out
from standin_serve import Handler, serve  # noqa: E402

ROUTES = {
    "/convert": ("docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
    "/convert/ppt-to-pdf": ("pdf", "application/pdf"),
    "/convert/xls-to-pdf": ("pdf", "application/pdf"),
    "/convert/pdf-to-ppt": ("pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"),
    "/convert/pdf-to-xls": ("xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
}

OCR_PATH = "/convert/ocr"


def page_numbers(text):
    """The page numbers of a list such as 1-3,5."""
    numbers = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        numbers.extend(range(int(first), int(last or first) + 1))
    return numbers


def ocr_lines(n):
    """The recognised lines of page n, in the engine's order."""
    return [
        {"text": "line one", "box": [420, 100, 600, 130], "conf": 0.97, "block": 1},
        {"text": "Scanned page %d," % n, "box": [100, 102, 400, 131], "conf": 0.96, "block": 1},
        {"text": "second line", "box": [100, 140, 330, 170], "conf": 0.95, "block": 1},
        {"text": "x", "box": [100, 180, 110, 190], "conf": 0.2, "block": 1},
    ]


def text_pdf(pages):
    """A PDF of A4 pages, each holding its lines of text in Helvetica."""
    def literal(line):
        raw = line.encode("latin-1", "replace")
        return b"(" + raw.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"

    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
                   b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(len(pages))), len(pages)),
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    for i, lines in enumerate(pages):
        text = b"BT /F1 16 Tf 20 TL 56 770 Td " + b" ".join(literal(line) + b" Tj T*" for line in lines) + b" ET"
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (5 + 2 * i))
        objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text))
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def parse_form(content_type, body):
    """(file parts as (field, name, bytes), text fields) of a multipart body, or None."""
    if not content_type.startswith("multipart/form-data"):
        return None
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    if not message.is_multipart():
        return None
    files, fields = [], {}
    for part in message.iter_parts():
        field = part.get_param("name", header="content-disposition")
        name = part.get_filename()
        data = part.get_payload(decode=True) or b""
        if name is not None:
            files.append((field, name, data))
        else:
            fields[field] = data.decode()
    return files, fields


class Converter(Handler):
    def handle_request(self, path, body):
        form = parse_form(self.headers.get("Content-Type", ""), body)
        logged = None
        if form:
            files, fields = form
            logged = {"files": [[f, n, len(d)] for f, n, d in files], "fields": fields}
        self.record(path, {"form": logged})
        if self.command != "POST" or (path not in ROUTES and path != OCR_PATH):
            return self.send_json(404, {"error": "not_found"})
        if self.scripted(path):
            return
        if self.headers.get("Origin") != self.args.origin:
            return self.send_json(403, {"error": "bad_origin"})
        tool = self.token_tool(self.headers.get("X-Vorn-Token", ""))
        if tool is None:
            return self.send_json(403, {"error": "bad_token"})
        if form is None or len(form[0]) != 1 or form[0][0][0] != "file":
            return self.send_json(400, {"error": "one file part named file"})
        (_, name, data), fields = form[0][0], form[1]
        if path == OCR_PATH:
            pages = page_numbers(fields.get("pages", "1"))
            return self.send_json(200, {"engine": "paddle", "pages": [
                {"page": n, "width": 1000, "height": 1400, "lines": ocr_lines(n)} for n in pages]})
        out, mime = ROUTES[path]
        stem = name.rsplit(".", 1)[0] if "." in name[1:] else name
        text = "converted %s %s %d %s" % (path, name, len(data), " ".join(
            "%s=%s" % item for item in sorted(fields.items())))
        body = text.encode()
        if tool == "document-viewer" and out == "pdf":
            body = text_pdf([["Rendered %s %d" % (name, len(data))], ["Page 2"]])
        offered = "%s (converted).%s" % (stem, out)
        disposition = "attachment; filename=\"%s.%s\"; filename*=UTF-8''%s" % (
            stem.encode("ascii", "replace").decode().replace('"', "_"), out,
            urllib.parse.quote(offered, safe=""))
        self.send_bytes(200, body, [("Content-Type", mime), ("Content-Disposition", disposition)])

    def token_tool(self, token):
        """The tool an issued token was bought for, or None for a token the account never gave."""
        try:
            with open(os.path.join(self.args.dir, "conversion-tokens")) as issued:
                tools = dict(line.split(" ", 1) for line in issued.read().splitlines() if " " in line)
        except OSError:
            return None
        return tools.get(token) if token else None


if __name__ == "__main__":
    serve(Converter, lambda parser: parser.add_argument("--origin", required=True))
