"""A small WebDriver client for the benchmarks that drive headless Chromium through
chromedriver: one session at the benchmarks' window size, commands as JSON over HTTP."""
import json
import os
import urllib.request

WIDTH, HEIGHT = 820, 460


class Driver:
    def __init__(self, port, timeout=120):
        self.base = f"http://127.0.0.1:{port}"
        self.timeout = timeout

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=self.timeout) as answer:
            return json.load(answer)["value"]

    def session(self):
        arguments = ["--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--proxy-server=http://127.0.0.1:9",
                     f"--window-size={WIDTH},{HEIGHT}"]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")  # Chromium's sandbox refuses root
        capabilities = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": "/usr/bin/chromium", "args": arguments}}}}
        return self.call("POST", "/session", capabilities)["sessionId"]
