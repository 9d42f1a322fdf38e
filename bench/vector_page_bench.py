#!/usr/bin/env python3
"""Times map pages in headless Chromium at the window's 820 x 460, through ChromeDriver:
from the start of navigation to the moment the page marks its map drawn (the package's
tiles in view, or the built-in basemap). Each run opens a new browser with an empty cache
(cold), then the same page again in it (warm). Addresses outside loopback go to a proxy
port no one listens on.

usage: vector_page_bench.py DRIVER_PORT RUNS NAME=URL=MARK [NAME=URL=MARK ...]
MARK is the data- attribute of #map that says "drawn": package or basemap. The pages are
taken in turn, RUNS times each; prints one line per page and run, then the medians and
the ratio of each page to the first (the anchor).
"""
import statistics
import sys
import time

from webdriver import HEIGHT, WIDTH, Driver
# Runs before the page's own scripts: notes when #map's marks say "drawn".
OBSERVER = """
window.benchDrawn = {};
new MutationObserver(function () {
  var map = document.getElementById('map');
  if (!map) return;
  ['basemap', 'package'].forEach(function (mark) {
    if (map.dataset[mark] === 'drawn' && !(mark in window.benchDrawn))
      window.benchDrawn[mark] = performance.now();
  });
}).observe(document, { subtree: true, attributes: true,
                       attributeFilter: ['data-basemap', 'data-package'] });
"""


def open_browser(driver):
    """A new browser with an empty cache, its viewport the window's, the observer set."""
    session = driver.session()
    path = f"/session/{session}"
    driver.call("POST", path + "/goog/cdp/execute",
                {"cmd": "Emulation.setDeviceMetricsOverride",
                 "params": {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1,
                            "mobile": False}})
    driver.call("POST", path + "/goog/cdp/execute",
                {"cmd": "Page.addScriptToEvaluateOnNewDocument", "params": {"source": OBSERVER}})
    return path


def time_page(driver, path, url, mark):
    """Milliseconds from navigation to the mark and to the load event, and the viewport."""
    driver.call("POST", path + "/url", {"url": url})
    end = time.monotonic() + 30
    while time.monotonic() < end:
        drawn = driver.call("POST", path + "/execute/sync", {
            "script": "var n = performance.getEntriesByType('navigation')[0];"
                      "return [window.benchDrawn || {}, n ? n.loadEventEnd : 0,"
                      " window.innerWidth + 'x' + window.innerHeight];",
            "args": []})
        if mark in drawn[0] and drawn[1] > 0:
            return drawn[0][mark], drawn[1], drawn[2]
        time.sleep(0.05)
    raise SystemExit(f"{url}: the map was not marked {mark} within 30 s")


def median_line(name, mark, kind, drawn, loaded):
    values = sorted(drawn)
    after_load = sorted(d - l for d, l in zip(drawn, loaded))
    return (f"{name} {kind}: {mark} drawn median {statistics.median(values):.0f} ms "
            f"(min {values[0]:.0f}, max {values[-1]:.0f}) from navigation, "
            f"{statistics.median(after_load):.0f} ms after the load event")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    driver = Driver(int(sys.argv[1]), timeout=60)
    runs = int(sys.argv[2])
    pages = []
    for argument in sys.argv[3:]:
        name, rest = argument.split("=", 1)
        pages.append([name] + rest.rsplit("=", 1))  # the address holds "=" too
    kinds = ["cold", "warm"]
    drawn = {(name, kind): [] for name, _, _ in pages for kind in kinds}
    loaded = {(name, kind): [] for name, _, _ in pages for kind in kinds}
    for run in range(1, runs + 1):
        for name, url, mark in pages:
            path = open_browser(driver)
            try:
                # Cold: a new browser; warm: the same page again in it, as the window
                # opens one page after another in the browser it keeps.
                for kind in kinds:
                    ms, load, viewport = time_page(driver, path, url, mark)
                    drawn[(name, kind)].append(ms)
                    loaded[(name, kind)].append(load)
                    print(f"run {run} {name} {kind}: {mark} drawn {ms:.0f} ms, "
                          f"load event {load:.0f} ms ({viewport})", flush=True)
            finally:
                driver.call("DELETE", path)
    for kind in kinds:
        for name, _, mark in pages:
            print(median_line(name, mark, kind, drawn[(name, kind)], loaded[(name, kind)]))
        anchor = pages[0][0]
        for ours, _, _ in pages[1:]:
            ratio = (statistics.median(drawn[(ours, kind)]) /
                     statistics.median(drawn[(anchor, kind)]))
            print(f"ratio {ours} / {anchor} ({kind}): {ratio:.2f}")


if __name__ == "__main__":
    main()
