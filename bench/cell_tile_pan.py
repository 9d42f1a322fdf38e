#!/usr/bin/env python3
"""Pans and zooms the tower map (the service's home page) in headless Chromium at the
window's 820 x 460, through ChromeDriver, along a fixed path over China: the opening view,
then closer and closer over a few cities, panning at each zoom, and back out. After each
step it waits until the page marks its cells drawn. Then it reads every /cells/ request's
timing from the page's resource timing and prints their count, p50, p99 and max: the whole
time the page waited (from asking to the last byte) and the part after the request was sent.

usage: cell_tile_pan.py DRIVER_PORT URL
"""
import statistics
import sys
import time

from webdriver import HEIGHT, WIDTH, Driver
# (lat, lon, zoom): from the opening view of China to streets and back.
PATH = [
    (35.0, 105.0, 4), (31.2, 121.4, 5), (31.2, 121.4, 6), (30.3, 120.2, 6), (30.3, 120.2, 8),
    (30.3, 120.2, 10), (30.25, 120.15, 10), (30.27, 120.16, 12), (30.27, 120.16, 14),
    (30.28, 120.17, 14), (30.29, 120.18, 14), (30.29, 120.18, 16), (30.29, 120.2, 16),
    (30.3, 120.2, 12), (30.3, 120.2, 9), (23.1, 113.3, 9), (23.1, 113.3, 11), (23.13, 113.26, 13),
    (23.13, 113.26, 15), (23.1, 113.3, 10), (39.9, 116.4, 7), (39.9, 116.4, 10),
    (39.92, 116.38, 13), (39.92, 116.42, 13), (39.9, 116.4, 5), (35.0, 105.0, 3),
]


def run(driver, path, script):
    return driver.call("POST", path + "/execute/sync", {"script": script, "args": []})


def wait_drawn(driver, path):
    end = time.monotonic() + 60
    while time.monotonic() < end:
        if run(driver, path, "var m = document.getElementById('map');"
                             "return m.dataset.cells === 'drawn';"):
            return
        time.sleep(0.05)
    raise SystemExit("the cells were not drawn within 60 s")


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, int(-(-p * len(ordered) // 1)) - 1))]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    driver = Driver(int(sys.argv[1]))
    session = driver.session()
    path = f"/session/{session}"
    try:
        driver.call("POST", path + "/goog/cdp/execute",
                    {"cmd": "Emulation.setDeviceMetricsOverride",
                     "params": {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1,
                                "mobile": False}})
        driver.call("POST", path + "/url", {"url": sys.argv[2]})
        run(driver, path, "performance.setResourceTimingBufferSize(100000); return 0;")
        wait_drawn(driver, path)
        for lat, lon, zoom in PATH:
            run(driver, path, f"window.cellspotTowerMap.setView([{lat}, {lon}], {zoom},"
                              " {animate: false}); return 0;")
            time.sleep(0.1)  # Leaflet asks for the new view's tiles on its next frame
            wait_drawn(driver, path)
        timings = run(driver, path, """
            return performance.getEntriesByType('resource')
              .filter(function (e) { return e.name.indexOf('/cells/') >= 0; })
              .map(function (e) { return [e.name, e.duration, e.responseEnd - e.requestStart]; });
        """)
    finally:
        driver.call("DELETE", path)
    if not timings:
        raise SystemExit("the page asked for no cell tiles")
    for label, column in (("whole wait", 1), ("after sending", 2)):
        values = [t[column] for t in timings]
        print(f"/cells/ requests: {len(values)}, {label}: p50 {statistics.median(values):.1f} ms, "
              f"p99 {percentile(values, 0.99):.1f} ms, max {max(values):.1f} ms")
    slowest = max(timings, key=lambda t: t[1])
    print(f"slowest: {slowest[0]} ({slowest[1]:.1f} ms)")


if __name__ == "__main__":
    main()
