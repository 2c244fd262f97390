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
(percent-encoded). The log keeps the form: {"file": [name, size], "fields": {...}}.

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
import urllib.parse

from standin_serve import Handler, serve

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
        if not self.known_token(self.headers.get("X-Vorn-Token", "")):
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
        offered = "%s (converted).%s" % (stem, out)
        disposition = "attachment; filename=\"%s.%s\"; filename*=UTF-8''%s" % (
            stem.encode("ascii", "replace").decode().replace('"', "_"), out,
            urllib.parse.quote(offered, safe=""))
        self.send_bytes(200, text.encode(), [("Content-Type", mime), ("Content-Disposition", disposition)])

    def known_token(self, token):
        try:
            with open(os.path.join(self.args.dir, "conversion-tokens")) as issued:
                return token != "" and token in issued.read().split()
        except OSError:
            return False


if __name__ == "__main__":
    serve(Converter, lambda parser: parser.add_argument("--origin", required=True))
