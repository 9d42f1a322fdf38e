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

FOLDER, LOG = sys.argv[1], sys.argv[2]
seen = {}  # (mode, end of range) -> requests so far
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
        handler = getattr(self, "mode_" + mode, None)
        if handler is None:
            return self.send_body(mode, 400, b"unknown mode", "text/plain")
        handler(mode, name, count)

    def whole(self, name):
        with open(os.path.join(FOLDER, name), "rb") as f:
            return f.read()

    def ranged(self, mode, name, cut_after=None, stall=False):
        data = self.whole(name)
        match = RANGE.match(self.headers.get("Range", ""))
        if not match:
            return self.send_body(mode, 200, data, "application/octet-stream")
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


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hung up on purpose


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
