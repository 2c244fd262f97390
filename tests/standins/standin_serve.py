"""What the account and conversion stand-ins share: the TLS listener, the lifetime, the
request log, the failure script and the ways of answering (standard library only).

Every stand-in prints "PORT <n>" and "CERT <path>" on stdout once it listens on 127.0.0.1.
Control endpoints, for the test process only:
  POST /__script   JSON {"<path>": [entry, ...], ...}: the next requests to <path> ("*" for any
                   path) take these entries in order, one each, instead of the normal answer.
                   An entry is a status number (answered with {"error": "scripted"}),
                   {"status": S, "body": {...}} (answered as given), {"status": S, "zeros": N}
                   (N zero bytes as application/pdf), "drop" (the connection
                   closes without an answer), "hang" (no answer ever comes) or
                   {"delay": MS} (the normal answer, MS milliseconds late) or
                   {"encoding": "gzip"} (the normal answer gzip-compressed, sent with
                   Content-Encoding: gzip whatever the request asked for; a list such as
                   ["identity", "gzip"] sends one Content-Encoding line per item).
  GET  /__log      JSON {"requests": [{"method", "path", "headers": {lower-case name: value},
                   "json", "form"}, ...]} for every request but the control ones.
  POST /__reset    empties the log and the script.
"""

import argparse
import gzip
import http.server
import json
import os
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # the source tree stays as checked out
from https_standin import make_certificate  # noqa: E402

HANG_SECONDS = 3600


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.log = []
        self.script = {}

    def next_entry(self, path):
        with self.lock:
            for key in (path, "*"):
                queue = self.script.get(key)
                if queue:
                    return queue.pop(0)
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = State()
    encoding = None

    def log_message(self, *args):
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def send_json(self, status, value, headers=()):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        for name, text in headers:
            self.send_header(name, text)
        self.end_headers()
        self.wfile.write(body)

    def send_bytes(self, status, body, headers=()):
        if self.encoding is not None:
            lines = self.encoding if isinstance(self.encoding, list) else [self.encoding]
            if "gzip" in lines:
                body = gzip.compress(body)
            headers = [*headers, *(("Content-Encoding", line) for line in lines)]
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for name, text in headers:
            self.send_header(name, text)
        self.end_headers()
        self.wfile.write(body)

    def control(self, path, body):
        state = self.state
        if path == "/__script" and self.command == "POST":
            with state.lock:
                for key, entries in json.loads(body or b"{}").items():
                    state.script.setdefault(key, []).extend(entries)
            self.send_json(200, {})
        elif path == "/__log":
            with state.lock:
                self.send_json(200, {"requests": list(state.log)})
        elif path == "/__reset":
            with state.lock:
                state.log.clear()
                state.script.clear()
            self.send_json(200, {})
        else:
            self.send_json(404, {"error": "not_found"})

    def record(self, path, extra):
        entry = {"method": self.command, "path": path,
                 "headers": {k.lower(): v for k, v in self.headers.items()}}
        entry.update(extra)
        with self.state.lock:
            self.state.log.append(entry)

    def scripted(self, path):
        """Answers from the script when it has an entry for the path; True when it did."""
        entry = self.state.next_entry(path)
        if entry is None:
            return False
        if entry == "drop":
            self.close_connection = True
            self.connection.shutdown(2)
        elif entry == "hang":
            time.sleep(HANG_SECONDS)
        elif isinstance(entry, dict) and "encoding" in entry:
            self.encoding = entry["encoding"]
            return False
        elif isinstance(entry, dict) and "delay" in entry:
            time.sleep(entry["delay"] / 1000)
            return False
        elif isinstance(entry, int):
            self.send_json(entry, {"error": "scripted"})
        elif "zeros" in entry:
            self.send_bytes(entry["status"], bytes(entry["zeros"]), [("Content-Type", "application/pdf")])
        else:
            self.send_json(entry["status"], entry.get("body", {}))
        return True

    def handle_request(self, path, body):
        raise NotImplementedError

    def dispatch(self):
        self.encoding = None
        path = self.path.split("?", 1)[0]
        body = self.read_body()
        if path.startswith("/__"):
            self.control(path, body)
        else:
            self.handle_request(path, body)

    do_GET = dispatch
    do_POST = dispatch
    do_PUT = dispatch
    do_DELETE = dispatch


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a dropped or cancelled connection is part of the tests


def serve(handler, extra_arguments=lambda parser: None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--lifetime", type=float, default=300.0)
    parser.add_argument("--watch-stdin", action="store_true")
    extra_arguments(parser)
    args = parser.parse_args()
    handler.args = args

    server = Server(("127.0.0.1", 0), handler)
    cert, key = make_certificate(args.dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)

    threading.Thread(target=lambda: (time.sleep(args.lifetime), os._exit(0)), daemon=True).start()
    if args.watch_stdin:
        threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    print("CERT %s" % cert, flush=True)
    server.serve_forever()
