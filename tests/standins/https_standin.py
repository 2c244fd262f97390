#!/usr/bin/env python3
"""A small scriptable HTTPS server on 127.0.0.1 for tests (standard library and openssl only).

Usage:
  https_standin.py --dir DIR [--lifetime SECONDS] [--watch-stdin]
  https_standin.py --plain [--lifetime SECONDS] [--watch-stdin]

It creates DIR/cert.pem and DIR/key.pem (self-signed, EC P-256, CN and subjectAltName
127.0.0.1) unless both exist, so several instances started with one DIR share one certificate.
It listens on a free port of 127.0.0.1 only and prints two lines on stdout:
  PORT <number>
  CERT <path of cert.pem>
With --plain it speaks plain HTTP instead (no certificate, only the PORT line): an origin that
a client reaches without trusting anything, for tests that check that the client is kept from it.
It stops by itself after --lifetime seconds (default 120), and with --watch-stdin also as soon
as its standard input reaches end of file (the parent closed the pipe or died).

Endpoints (any method, HEAD answered without body; query values are URL-decoded; a request
body is read by its Content-Length):
  /bytes?n=N                 N bytes of the pattern below, with Content-Length.
  /slow?ms=M[&before=head|body][&n=N]
                             waits M milliseconds (at most 10000) before the response head
                             (before=head, the default) or between the head and the body
                             (before=body); the body is N pattern bytes (default 5).
  /respond?status=S[&header=Name:Value]...[&body=TEXT]
                             answers status S (default 200) with the given headers (repeat
                             `header` for several, duplicates kept in order) and body TEXT;
                             1xx, 204 and 304 answers carry no body.
  /redirect?to=URL[&status=S]
                             answers S (default 302) with Location: URL.
  /echo                      answers JSON {"method", "path", "headers": [[name, value], ...],
                             "body_length", "body_is_pattern", "body_hex"}: the request as it
                             arrived; body_is_pattern tells whether the body is the /bytes
                             pattern of its length; body_hex only for bodies up to 64 KiB.
  /hangup                    reads the request and closes the connection without an answer,
                             as a server does that drops a kept-alive connection just then.
  /log                       answers JSON {"requests": [{"method", "path", "bytes_sent",
                             "state"}, ...]} for every request before this one (not /log
                             itself); state is "open", "done" or "aborted" (the client went
                             away before the whole body was sent).
  anything else              404.

The /bytes pattern: byte i of the body is P[(i % 65536 + 4099 * (i // 65536)) % 65536] with
P[j] = (7 * j + (j >> 8)) & 255, so every 64 KiB block differs and a lost, repeated or
reordered block shows.
"""

import argparse
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

BLOCK = 65536
PATTERN = bytes((7 * j + (j >> 8)) & 255 for j in range(BLOCK))
MAX_DELAY_MS = 10000
ECHO_HEX_LIMIT = 65536

log_lock = threading.Lock()
log_entries = []


def pattern_block(k):
    r = (4099 * k) % BLOCK
    return PATTERN[r:] + PATTERN[:r]


def pattern(count):
    blocks = (count + BLOCK - 1) // BLOCK
    return b"".join(pattern_block(k) for k in range(blocks))[:count]


def make_certificate(directory):
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    if not (os.path.exists(cert) and os.path.exists(key)):
        subprocess.run(
            # An EC key: made in milliseconds, where RSA costs a quarter second per start.
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-days", "2",
             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
             "-keyout", key + ".tmp", "-out", cert + ".tmp"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.replace(key + ".tmp", key)
        os.replace(cert + ".tmp", cert)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Head and body go out in separate writes; with Nagle each answer would wait for an ACK.
    disable_nagle_algorithm = True

    def log_message(self, format, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, OSError):
            self.close_connection = True

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.dispatch
        raise AttributeError(name)

    def dispatch(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        if url.path == "/log":
            with log_lock:
                self.send_json({"requests": [dict(e) for e in log_entries]})
            return
        entry = {"method": self.command, "path": self.path, "bytes_sent": 0, "state": "open"}
        with log_lock:
            log_entries.append(entry)
        try:
            self.route(url.path, query, body, entry)
            entry["state"] = "done"
        except (ConnectionError, ssl.SSLError, OSError):
            entry["state"] = "aborted"
            self.close_connection = True

    def route(self, path, query, body, entry):
        first = lambda key, default: query.get(key, [default])[0]
        if path == "/bytes":
            self.send_pattern(int(first("n", "0")), entry)
        elif path == "/slow":
            delay = min(int(first("ms", "1000")), MAX_DELAY_MS) / 1000
            if first("before", "head") == "head":
                time.sleep(delay)
                self.send_pattern(int(first("n", "5")), entry)
            else:
                self.send_pattern(int(first("n", "5")), entry, delay)
        elif path == "/respond":
            status = int(first("status", "200"))
            text = first("body", "").encode()
            self.send_response(status)
            for header in query.get("header", []):
                name, _, value = header.partition(":")
                self.send_header(name.strip(), value.strip())
            if status < 200 or status in (204, 304):
                self.end_headers()
                return
            self.send_header("Content-Length", str(len(text)))
            self.end_headers()
            self.write_body(text)
        elif path == "/redirect":
            text = b"redirect\n"
            self.send_response(int(first("status", "302")))
            self.send_header("Location", first("to", "/"))
            self.send_header("Content-Length", str(len(text)))
            self.end_headers()
            self.write_body(text)
        elif path == "/hangup":
            self.close_connection = True
        elif path == "/echo":
            answer = {"method": self.command, "path": self.path,
                      "headers": [[k, v] for k, v in self.headers.items()],
                      "body_length": len(body), "body_is_pattern": body == pattern(len(body))}
            if len(body) <= ECHO_HEX_LIMIT:
                answer["body_hex"] = body.hex()
            self.send_json(answer)
        else:
            text = b"not found\n"
            self.send_response(404)
            self.send_header("Content-Length", str(len(text)))
            self.end_headers()
            self.write_body(text)

    def send_json(self, value):
        text = json.dumps(value).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.write_body(text)

    def write_body(self, data):
        if self.command != "HEAD":
            self.wfile.write(data)

    def send_pattern(self, count, entry, delay_before_body=0.0):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(count))
        self.end_headers()
        self.wfile.flush()
        if self.command == "HEAD":
            return
        if delay_before_body:
            time.sleep(delay_before_body)
        k = 0
        while count > 0:
            block = pattern_block(k)[:count]
            self.wfile.write(block)
            count -= len(block)
            entry["bytes_sent"] += len(block)
            k += 1


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--lifetime", type=float, default=120.0)
    parser.add_argument("--watch-stdin", action="store_true")
    args = parser.parse_args()
    if not args.plain and not args.dir:
        parser.error("--dir is required unless --plain is given")

    server = Server(("127.0.0.1", 0), Handler)
    cert = None
    if not args.plain:
        cert, key = make_certificate(args.dir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        # The handshake runs on the connection's own thread, so a stalled client blocks no other.
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)

    threading.Thread(target=lambda: (time.sleep(args.lifetime), os._exit(0)), daemon=True).start()
    if args.watch_stdin:
        threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)),
                         daemon=True).start()

    print("PORT %d" % server.server_address[1], flush=True)
    if cert:
        print("CERT %s" % cert, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
