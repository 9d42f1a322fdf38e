#!/usr/bin/env python3
"""A file server on loopback for the map region tests that honours single byte ranges,
and does each thing a real server can do wrong. The first path segment names the
behaviour:  /MODE/FILE  serves FOLDER/FILE as MODE says. Prints the port, then serves
until killed. Every request is logged to LOG as "MODE RANGE STATUS BYTES".

usage: range_server.py FOLDER LOG
"""
import email.utils
import http.server
import os
import re
import socket
import sys
import threading
import time
import urllib.parse

FOLDER, LOG = sys.argv[1], sys.argv[2]
seen = {}  # (mode, end of range) -> requests so far
served = {}  # mode -> requests so far, whatever the range
lock = threading.Lock()
RANGE = re.compile(r"^bytes=(\d+)-(\d*)$")
LOGIN_PAGE = (b"<!DOCTYPE html><html><head><title>Sign in</title></head>"
              b"<body><form method=post>User <input name=u></form></body></html>")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log(self, mode, status, sent):
        with lock:
            with open(LOG, "a") as log:
                log.write(f"{mode} {self.headers.get('Range', '-')} {status} {sent}\n")

    def send_body(self, mode, status, body, content_type, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.log(mode, status, len(body))  # before the client can see the answer end
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.split("?")[0].split("/")
        if len(parts) != 3 or "/" in parts[2] or parts[2].startswith("."):
            return self.send_body("-", 400, b"bad path", "text/plain")
        mode, name = parts[1], parts[2]
        # Requests so far of this range; a resumed range counts as the one it finishes.
        key = (mode, self.headers.get("Range", "-").split("-")[-1])
        with lock:
            count = seen.get(key, 0)
            seen[key] = count + 1
            self.nth = served.get(mode, 0)
            served[mode] = self.nth + 1
        handler = getattr(self, "mode_" + mode, None)
        if handler is None:
            return self.send_body(mode, 400, b"unknown mode", "text/plain")
        handler(mode, name, count)

    def whole(self, name):
        with open(os.path.join(FOLDER, name), "rb") as f:
            return f.read()

    def ranged(self, mode, name, cut_after=None, stall=False, etag=None):
        data = self.whole(name)
        match = RANGE.match(self.headers.get("Range", ""))
        tag = [("ETag", etag)] if etag else []
        if_range = self.headers.get("If-Range")
        if not match or (etag and if_range and if_range != etag):
            return self.send_body(mode, 200, data, "application/octet-stream", tag)
        first = int(match.group(1))
        last = int(match.group(2)) if match.group(2) else len(data) - 1
        if first >= len(data):
            return self.send_body(mode, 416, b"", "text/plain",
                                  [("Content-Range", f"bytes */{len(data)}")])
        last = min(last, len(data) - 1)
        body = data[first:last + 1]
        self.send_response(206)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Range", f"bytes {first}-{last}/{len(data)}")
        for header, value in tag:
            self.send_header(header, value)
        self.end_headers()
        if cut_after is not None and len(body) > 1:
            # Part of the body, then the connection is dropped (or held silent).
            self.log(mode, 206, cut_after(len(body)))
            self.wfile.write(body[:cut_after(len(body))])
            self.wfile.flush()
            if stall:
                time.sleep(30)
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.log(mode, 206, len(body))
        self.wfile.write(body)

    # --- a good server
    def mode_ok(self, mode, name, count):
        self.ranged(mode, name)

    # --- a server that sends the whole file for every range
    def mode_norange(self, mode, name, count):
        self.send_body(mode, 200, self.whole(name), "application/octet-stream")

    # --- answers instead of the file
    def mode_html(self, mode, name, count):
        self.send_body(mode, 200, LOGIN_PAGE, "text/html; charset=utf-8")

    def mode_missing(self, mode, name, count):
        self.send_body(mode, 404, b"<html><body>404 Not Found</body></html>", "text/html")

    def mode_forbidden(self, mode, name, count):
        self.send_body(mode, 403, b'{"message":"AccessDenied"}', "application/json")

    def mode_broken(self, mode, name, count):
        self.send_body(mode, 500, b"Internal Server Error", "text/plain")

    # --- 429: once with a short wait, or with a long one in seconds or as a date
    def mode_limited(self, mode, name, count):
        if count == 0:
            return self.send_body(mode, 429, b"slow down", "text/plain", [("Retry-After", "1")])
        self.ranged(mode, name)

    def mode_limitedlong(self, mode, name, count):
        self.send_body(mode, 429, b"slow down", "text/plain", [("Retry-After", "7200")])

    def mode_limiteddate(self, mode, name, count):
        when = email.utils.formatdate(time.time() + 3 * 3600, usegmt=True)
        self.send_body(mode, 429, b"slow down", "text/plain", [("Retry-After", when)])

    def mode_limitedhuge(self, mode, name, count):
        self.send_body(mode, 429, b"slow down", "text/plain",
                       [("Retry-After", "99999999999999999999999999")])

    # --- the connection dropped halfway through each range, once or every time
    def mode_cut(self, mode, name, count):
        self.ranged(mode, name, (lambda n: n // 2) if count == 0 else None)

    def mode_cutalways(self, mode, name, count):
        self.ranged(mode, name, lambda n: max(1, n // 2))

    # --- part of a range, then silence
    def mode_stall(self, mode, name, count):
        self.ranged(mode, name, lambda n: max(1, n // 2), stall=True)


    # --- every answer cut before its first byte
    def mode_dropalways(self, mode, name, count):
        self.ranged(mode, name, lambda n: 0)

    # --- a proxy that drops each connection once it has carried DROP_AFTER bytes of bodies
    DROP_AFTER = 16 * 1024

    def mode_drop(self, mode, name, count):
        carried = getattr(self, "carried", 0)
        budget = self.DROP_AFTER - carried
        size = len(self.whole(name))
        match = RANGE.match(self.headers.get("Range", ""))
        first = int(match.group(1)) if match else 0
        last = min(int(match.group(2) or size - 1), size - 1) if match else size - 1
        if last - first + 1 <= budget:
            self.carried = carried + last - first + 1
            return self.ranged(mode, name)
        self.ranged(mode, name, lambda n: max(0, budget))

    # --- versions: ETag "v1" serves FILE, "v2" serves FILE.v2; If-Range honoured
    def versioned(self, mode, name, version):
        file = name if version == 1 else name + ".v2"
        self.ranged(mode, file, etag=f'"v{version}"')

    def mode_versioned(self, mode, name, count):
        self.versioned(mode, name, 1)

    # the file is replaced after the first two requests, once
    def mode_changeonce(self, mode, name, count):
        self.versioned(mode, name, 1 if self.nth < 2 else 2)

    # a new version every request, and If-Range ignored: only the ETag tells
    def mode_changing(self, mode, name, count):
        version = 1 + self.nth % 2
        file = name if version == 1 else name + ".v2"
        data = self.whole(file)
        match = RANGE.match(self.headers.get("Range", ""))
        first = int(match.group(1)) if match else 0
        last = min(int(match.group(2) or len(data) - 1), len(data) - 1) if match else len(data) - 1
        body = data[first:last + 1]
        self.send_body(mode, 206, body, "application/octet-stream",
                       [("Content-Range", f"bytes {first}-{last}/{len(data)}"),
                        ("ETag", f'"v{version}"')])

    # --- redirects: to this server's own "ok", or to another port
    def mode_redirecthere(self, mode, name, count):
        host = self.headers.get("Host")
        self.send_body(mode, 302, b"", "text/plain", [("Location", f"http://{host}/ok/{name}")])

    def mode_redirectaway(self, mode, name, count):
        port = self.server.server_address[1]
        self.send_body(mode, 302, b"", "text/plain",
                       [("Location", f"http://127.0.0.1:{port + 1}/ok/{name}?key=x")])

    # --- an error that echoes the query's values lower-cased
    def mode_echo(self, mode, name, count):
        query = self.path.split("?", 1)[1] if "?" in self.path else ""
        values = [urllib.parse.unquote_plus(pair.split("=", 1)[-1]) for pair in query.split("&")]
        body = ("token " + " ".join(values).lower() + " unknown").encode()
        self.send_body(mode, 400, body, "text/plain")


    # --- while FOLDER/flaky.broken exists: after the first two requests (header and leaves),
    # FLAKY_BUDGET bytes in all, then the connection dropped and 503 for ever; else good
    FLAKY_BUDGET = 40 * 1024

    def mode_flaky(self, mode, name, count):
        global flaky_left
        if not os.path.exists(os.path.join(FOLDER, "flaky.broken")) or self.nth < 2:
            return self.ranged(mode, name, etag='"v1"')
        with lock:
            budget = flaky_left
            flaky_left = 0
        if budget == 0:
            return self.send_body(mode, 503, b"down", "text/plain")
        self.ranged(mode, name, lambda n: min(n - 1, budget), etag='"v1"')

    # --- slow: each answer in pieces of 2 KiB with a pause between
    def mode_slow(self, mode, name, count):
        data = self.whole(name)
        match = RANGE.match(self.headers.get("Range", ""))
        first = int(match.group(1)) if match else 0
        last = min(int(match.group(2) or len(data) - 1), len(data) - 1) if match else len(data) - 1
        body = data[first:last + 1]
        self.send_response(206)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Range", f"bytes {first}-{last}/{len(data)}")
        self.send_header("ETag", '"v1"')
        self.end_headers()
        self.log(mode, 206, len(body))
        for at in range(0, len(body), 2048):
            self.wfile.write(body[at:at + 2048])
            self.wfile.flush()
            time.sleep(0.005)


flaky_left = Handler.FLAKY_BUDGET


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hung up on purpose


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
