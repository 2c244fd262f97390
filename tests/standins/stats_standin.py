#!/usr/bin/env python3
"""A stand-in for the usage-statistics collection endpoint, over HTTPS on 127.0.0.1, for tests.

Usage: stats_standin.py --dir DIR [--lifetime S] [--watch-stdin]

  POST /mp/collect?measurement_id=..&api_secret=..   any body -> 204, like the real endpoint
Every request, on any path, is logged with its query, its raw body (text) and the body parsed as
JSON where it parses, so that a test can check each one whole (see standin_serve for /__log).
Anything but POST to /mp/collect answers 404.
"""

import json
import sys
import urllib.parse

sys.dont_write_bytecode = True  # the source tree stays as checked out
from standin_serve import Handler, serve  # noqa: E402


class Stats(Handler):
    def dispatch(self):
        path, _, query = self.path.partition("?")
        body = self.read_body()
        if path.startswith("/__"):
            return self.control(path, body)
        raw = body.decode("utf-8", errors="replace")
        try:
            data = json.loads(raw) if raw else None
        except ValueError:
            data = None
        self.record(path, {"query": dict(urllib.parse.parse_qsl(query, keep_blank_values=True)),
                           "rawQuery": query, "raw": raw, "json": data})
        if self.scripted(path):
            return
        if self.command != "POST" or path != "/mp/collect":
            return self.send_json(404, {"error": "not_found"})
        self.send_response(204)
        self.end_headers()

    do_GET = dispatch
    do_POST = dispatch
    do_PUT = dispatch
    do_DELETE = dispatch


if __name__ == "__main__":
    serve(Stats)
