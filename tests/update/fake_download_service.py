#!/usr/bin/env python3
"""A download service on loopback for the update tests, doing each thing a real one can
do wrong. The first path segment names the behaviour:
  /MODE/ocid/downloads?token=T&type=mcc&file=460.csv.gz
serves FOLDER/460.csv.gz as MODE says. Prints the port, then serves until killed.
Every request is logged to LOG as "MODE FILE RANGE". The mode "hold" sends half the file
and the rest once the file LOG.go exists; "retryafter=VALUE" answers 429 with that
Retry-After.

usage: fake_download_service.py FOLDER TOKEN LOG [CERT KEY]
"""
import email.utils
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse

FOLDER, TOKEN, LOG = sys.argv[1], sys.argv[2], sys.argv[3]
served = {}  # (mode, file) -> requests so far
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        mode = parsed.path.split("/")[1]
        query = urllib.parse.parse_qs(parsed.query)
        name = query.get("file", [""])[0]
        with lock:
            count = served.get((mode, name), 0)
            served[(mode, name)] = count + 1
        with open(LOG, "a") as log:
            log.write(f"{mode} {name} {self.headers.get('Range', '-')}\n")
        if query.get("token", [""])[0] != TOKEN:
            return self.send_body(401, b'{"error":"Invalid token"}', "application/json")
        if mode.startswith("retryafter="):
            return self.send_body(429, b"slow down", "text/plain",
                                  [("Retry-After", urllib.parse.unquote(mode[11:]))])
        handler = getattr(self, "mode_" + mode.replace("-", "_"), None)
        if handler is None:
            return self.send_body(400, b"unknown mode", "text/plain")
        handler(name, count)

    # --- answers instead of the file
    def mode_json200(self, name, count):
        body = json.dumps({"status": "error", "message": "Invalid token " + TOKEN})
        self.send_body(200, body.encode(), "application/json")

    def mode_html200(self, name, count):
        self.send_body(200, b"<!DOCTYPE html><html><body><form>Log in</form></body></html>",
                       "text/html; charset=utf-8")

    def mode_text200(self, name, count):
        self.send_body(200, b"RATE_LIMITED\n", "text/plain")

    def mode_status401(self, name, count):
        self.send_body(401, b'{"error":"Invalid token"}', "application/json")

    def mode_status404(self, name, count):
        self.send_body(404, b"File not found", "text/plain")

    def mode_status500(self, name, count):
        self.send_body(500, b"Internal Server Error", "text/plain")

    def mode_status429(self, name, count):
        self.send_body(429, b'{"error":"rate limit exceeded"}', "application/json",
                       [("Retry-After", "7200")])

    def mode_status503once(self, name, count):
        if count == 0:
            return self.send_body(503, b"busy", "text/plain", [("Retry-After", "1")])
        self.serve_file(name, ranges=True)

    def mode_loop(self, name, count):
        self.send_response(302)
        self.send_header("Location", self.path)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def mode_stall(self, name, count):
        data = self.read(name)
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Last-Modified", self.last_modified(name))
        self.end_headers()
        self.wfile.write(data[:100])
        self.wfile.flush()
        time.sleep(6)
        self.close_connection = True

    def mode_stalllate(self, name, count):
        data = self.read(name)
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Last-Modified", self.last_modified(name))
        self.end_headers()
        self.wfile.write(data[:-100])
        self.wfile.flush()
        time.sleep(6)
        self.close_connection = True

    # --- hostile: a body that never ends, one that drips, one held until told
    def send_endless(self, piece, pause):
        self.send_response(200)
        self.send_header("Content-Type", "application/gzip")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        first = b"\x1f\x8b\x08" + piece[3:]
        deadline = time.monotonic() + 60
        try:
            while time.monotonic() < deadline:
                chunk = first or piece
                first = None
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.flush()
                time.sleep(pause)
        except OSError:
            pass
        self.close_connection = True

    def mode_endless(self, name, count):
        self.send_endless(bytes(65536), 0)

    def mode_drip(self, name, count):
        self.send_endless(bytes(1200), 0.25)

    def mode_hold(self, name, count):
        data = self.read(name)
        self.send_response(200)
        self.send_header("Content-Type", "application/gzip")
        self.send_header("Last-Modified", self.last_modified(name))
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()
        deadline = time.monotonic() + 30
        while not os.path.exists(LOG + ".go") and time.monotonic() < deadline:
            time.sleep(0.02)
        self.wfile.write(data[len(data) // 2:])

    def mode_chunked(self, name, count):
        data = self.read(name)
        self.send_response(200)
        self.send_header("Last-Modified", self.last_modified(name))
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for start in range(0, len(data), 4096):
            chunk = data[start:start + 4096]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        self.wfile.write(b"0\r\n\r\n")

    # --- the file itself, whole or in part
    def mode_ok(self, name, count):
        self.serve_file(name, ranges=True)

    def mode_norange(self, name, count):
        self.serve_file(name, ranges=False)

    def mode_cut(self, name, count):
        self.serve_file(name, ranges=True, cut=count == 0)

    def mode_cutnorange(self, name, count):
        self.serve_file(name, ranges=False, cut=count == 0)

    def mode_truncated(self, name, count):
        data = self.read(name)
        self.send_file_bytes(data[: len(data) * 2 // 3])

    def mode_damaged(self, name, count):
        data = bytearray(self.read(name))
        for i in range(len(data) // 2, len(data) // 2 + 64):
            data[i] ^= 0x55
        self.send_file_bytes(bytes(data))

    def read(self, name):
        with open(os.path.join(FOLDER, os.path.basename(name)), "rb") as file:
            return file.read()

    def last_modified(self, name):
        mtime = os.path.getmtime(os.path.join(FOLDER, os.path.basename(name)))
        return email.utils.formatdate(mtime, usegmt=True)

    def send_file_bytes(self, data):
        self.send_response(200)
        self.send_header("Content-Type", "application/gzip")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def serve_file(self, name, ranges, cut=False):
        path = os.path.join(FOLDER, os.path.basename(name))
        if not os.path.exists(path):
            return self.send_body(404, b"File not found", "text/plain")
        data = self.read(name)
        modified = self.last_modified(name)
        start = 0
        wanted = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        if ranges and wanted and wanted.startswith("bytes=") and if_range in (None, modified):
            start = int(wanted[6:].split("-")[0])
        if start >= len(data) and start > 0:
            return self.send_body(416, b"", "text/plain")
        self.send_response(206 if start else 200)
        self.send_header("Content-Type", "application/gzip")
        self.send_header("Last-Modified", modified)
        if ranges:
            self.send_header("Accept-Ranges", "bytes")
        if start:
            self.send_header("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}")
        self.send_header("Content-Length", str(len(data) - start))
        self.end_headers()
        body = data[start:]
        if cut:
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up on purpose are the point of these tests


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) > 5:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[4], sys.argv[5])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
