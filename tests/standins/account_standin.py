#!/usr/bin/env python3
"""A stand-in for the account service, over HTTPS on 127.0.0.1, for tests.

Usage: account_standin.py --dir DIR --app-key KEY [--lifetime S] [--watch-stdin]

Under /billing it answers the desktop account calls and checks what each must carry: the
X-Vorn-App-Key (403 {"error": "bad_app_key"} when it is not KEY), X-Vorn-Desktop-Version,
a JSON Content-Type on every body, and the bearer token where one is needed (401 otherwise).
  POST /billing/desktop/auth/start   {email}                              -> {}
  POST /billing/desktop/auth/verify  {email, code, deviceId, deviceName, platform, appVersion}
       code 123456 -> {token, email}; another code -> 400 {"error": "invalid_code",
       "attemptsLeft": n} counting down from 3 per address, then 429 {"error": "too_many_attempts"}
  POST /billing/desktop/auth/logout  bearer                               -> {} (token revoked)
  GET  /billing/desktop/me           bearer                               -> {email, plan}
  POST /billing/desktop/tokens       bearer, {count: 1, tool}             -> {tokens: [one]}
Conversion tokens are appended, one a line with the tool they were issued for, to
DIR/conversion-tokens, where the conversion stand-in started with the same DIR checks them.
Failures are scripted (see standin_serve).
"""

import json
import os
import re
import secrets
import sys
import threading

sys.dont_write_bytecode = True  # the source tree stays as checked out
from standin_serve import Handler, serve  # noqa: E402

GOOD_CODE = "123456"
TRIES = 3
DEVICE_ID = re.compile(r"^dev-[0-9a-f]{32}$")
VERIFY_FIELDS = ("email", "code", "deviceId", "deviceName", "platform", "appVersion")


class Account(Handler):
    lock = threading.Lock()
    sessions = {}  # session token -> address
    tries = {}  # address -> tries left

    def handle_request(self, path, body):
        try:
            data = json.loads(body) if body else None
        except ValueError:
            data = "unparsable"
        self.record(path, {"json": data})
        if not path.startswith("/billing/"):
            return self.send_json(404, {"error": "not_found"})
        path = path[len("/billing"):]
        if self.scripted(path):
            return
        if self.headers.get("X-Vorn-App-Key") != self.args.app_key:
            return self.send_json(403, {"error": "bad_app_key"})
        if not self.headers.get("X-Vorn-Desktop-Version"):
            return self.send_json(400, {"error": "no_version"})
        if body and self.headers.get("Content-Type") != "application/json":
            return self.send_json(415, {"error": "not_json"})
        if data == "unparsable" or (body and not isinstance(data, dict)):
            return self.send_json(400, {"error": "bad_request"})
        data = data or {}

        route = (self.command, path)
        if route == ("POST", "/desktop/auth/start"):
            if "@" not in str(data.get("email", "")):
                return self.send_json(400, {"error": "bad_email"})
            with self.lock:
                self.tries[data["email"].lower()] = TRIES
            return self.send_json(200, {})
        if route == ("POST", "/desktop/auth/verify"):
            return self.verify(data)

        address = self.bearer()
        if route == ("POST", "/desktop/auth/logout"):
            if address is None:
                return self.send_json(401, {"error": "unauthorized"})
            with self.lock:
                self.sessions.pop(self.token(), None)
            return self.send_json(200, {})
        if route == ("GET", "/desktop/me"):
            if address is None:
                return self.send_json(401, {"error": "unauthorized"})
            return self.send_json(200, {"email": address, "plan": "pro"})
        if route == ("POST", "/desktop/tokens"):
            if address is None:
                return self.send_json(401, {"error": "unauthorized"})
            if data.get("count") != 1 or not isinstance(data.get("tool"), str):
                return self.send_json(400, {"error": "bad_request"})
            token = "ct-" + secrets.token_hex(8)
            with self.lock, open(os.path.join(self.args.dir, "conversion-tokens"), "a") as out:
                out.write("%s %s\n" % (token, re.sub(r"\s", "_", data["tool"]) or "_"))
            return self.send_json(200, {"tokens": [token]})
        return self.send_json(404, {"error": "not_found"})

    def token(self):
        value = self.headers.get("Authorization", "")
        return value[len("Bearer "):] if value.startswith("Bearer ") else None

    def bearer(self):
        with self.lock:
            return self.sessions.get(self.token())

    def verify(self, data):
        if any(not isinstance(data.get(f), str) or not data.get(f) for f in VERIFY_FIELDS):
            return self.send_json(400, {"error": "bad_request"})
        if not DEVICE_ID.match(data["deviceId"]):
            return self.send_json(400, {"error": "bad_device"})
        address = data["email"].lower()
        with self.lock:
            left = self.tries.get(address, 0)
            if left <= 0:
                return self.send_json(429, {"error": "too_many_attempts"})
            if data["code"] != GOOD_CODE:
                self.tries[address] = left - 1
                if left - 1 <= 0:
                    return self.send_json(429, {"error": "too_many_attempts"})
                return self.send_json(400, {"error": "invalid_code", "attemptsLeft": left - 1})
            self.tries.pop(address, None)
            token = "st-" + secrets.token_hex(16)
            self.sessions[token] = address
        return self.send_json(200, {"token": token, "email": address})


if __name__ == "__main__":
    serve(Account, lambda parser: parser.add_argument("--app-key", required=True))
