#!/usr/bin/env python3
"""A made-up city with thousands of named roads, for the street names benchmark.

  street_city.py make LON LAT DIR
      DIR/city.mbtiles    vector tiles (zooms 10 to 15) in the Protomaps basemap's layers, made
                          with ogr2ogr as vector_package.py makes its packages
      DIR/roads.json      the source shapes of the roads layer
      DIR/points.txt      1 000 random points ("lat lon"), seeded
      DIR/truth.txt       the nearest named road within 500 m of each point, from the shapes
      DIR/cells.csv       100 000 made-up cells in the city, in the public dump layout
      DIR/batch.csv       the same cells as a batch lookup's input
  street_city.py compare DIR/truth.txt ANSWERS
      how many answers ("name<TAB>metres" or "-") name the true nearest road

The truth is computed here, independently of the C++ reader: on a plane in metres around
each point (east = dlon * cos(lat) * R, north = dlat * R), the least distance to every
segment of every named road that is not a railway. It is not a real map.
"""
import json
import math
import os
import random
import sqlite3
import subprocess
import sys
import tempfile

HALF_M = 6000
BLOCK_M = 120
REACH_M = 500
EARTH_R = 6378137.0
CELLS = 100_000
POINTS = 1000
DIGITS = "〇一二三四五六七八九"


def chinese_number(n):
    return "".join(DIGITS[int(d)] for d in str(n))


class StreetCity:
    def __init__(self, lon, lat):
        self.lon, self.lat = lon, lat
        self.random = random.Random(20261214)
        self.roads = []  # (properties, [[lon, lat], ...])
        self.places = []
        self.count = 0

    def at(self, x, y):
        return [round(self.lon + x / (EARTH_R * math.radians(1) * math.cos(math.radians(self.lat))), 7),
                round(self.lat + y / (EARTH_R * math.radians(1)), 7)]

    def name(self, kind):
        """A road's names: some only in Chinese, some also in English, a few in name:zh."""
        self.count += 1
        zh = "测试" + chinese_number(self.count) + ("路" if kind != "highway" else "高速")
        roll = self.random.random()
        if roll < 0.5:
            return {"name": zh}
        if roll < 0.8:
            return {"name": "Test Road " + str(self.count), "name:zh-Hans": zh}
        return {"name": "Test Road " + str(self.count), "name:zh": zh}

    def grid(self):
        """Streets on a jittered grid, each line cut into named stretches of 2 to 6 blocks;
        three stretches in ten have no name."""
        for vertical in (True, False):
            for line in range(-HALF_M, HALF_M + 1, BLOCK_M):
                offset = self.random.uniform(-25, 25)
                along = -HALF_M
                while along < HALF_M:
                    blocks = self.random.randint(2, 6)
                    end = min(HALF_M, along + blocks * BLOCK_M)
                    points = []
                    for s in range(along, end + 1, BLOCK_M):
                        wobble = self.random.uniform(-12, 12)
                        x, y = (line + offset + wobble, s) if vertical else (s, line + offset + wobble)
                        points.append(self.at(x, y))
                    if len(points) >= 2:
                        kind = "major_road" if line % (BLOCK_M * 4) == 0 else "minor_road"
                        props = self.name(kind) if self.random.random() >= 0.3 else {}
                        props["kind"] = kind
                        self.roads.append((props, points))
                    along = end

    def winding(self):
        """Roads that wander across the grid, and two named railways (not streets)."""
        for _ in range(120):
            x, y = self.random.uniform(-HALF_M, HALF_M), self.random.uniform(-HALF_M, HALF_M)
            heading = self.random.uniform(0, 2 * math.pi)
            points = []
            for _ in range(self.random.randint(5, 25)):
                points.append(self.at(x, y))
                heading += self.random.uniform(-0.5, 0.5)
                x = max(-HALF_M, min(HALF_M, x + 90 * math.cos(heading)))
                y = max(-HALF_M, min(HALF_M, y + 90 * math.sin(heading)))
            props = self.name("major_road")
            props["kind"] = "major_road"
            self.roads.append((props, points))
        for n, (y0, y1) in enumerate([(-HALF_M, HALF_M), (HALF_M, -HALF_M / 2)]):
            self.roads.append(({"kind": "rail", "name": "测试铁路" + str(n)},
                               [self.at(-HALF_M, y0), self.at(HALF_M, y1)]))

    def labels(self):
        for n in range(60):
            x, y = self.random.uniform(-HALF_M, HALF_M), self.random.uniform(-HALF_M, HALF_M)
            kind = "locality" if n % 6 == 0 else "neighbourhood"
            self.places.append(({"kind": kind, "name": "测试" + chinese_number(n) +
                                 ("镇" if kind == "locality" else "村")}, self.at(x, y)))

    def write(self, folder):
        self.grid()
        self.winding()
        self.labels()
        layers = {
            "earth": [feature({"kind": "earth"}, "Polygon", [[self.at(-HALF_M * 1.1, -HALF_M * 1.1),
                      self.at(HALF_M * 1.1, -HALF_M * 1.1), self.at(HALF_M * 1.1, HALF_M * 1.1),
                      self.at(-HALF_M * 1.1, HALF_M * 1.1), self.at(-HALF_M * 1.1, -HALF_M * 1.1)]])],
            "roads": [feature(p, "LineString", pts) for p, pts in self.roads],
            "places": [feature(p, "Point", pt) for p, pt in self.places],
        }
        with open(os.path.join(folder, "roads.json"), "w", encoding="utf-8") as out:
            json.dump(self.roads, out, ensure_ascii=False)
        write_mbtiles(layers, os.path.join(folder, "city.mbtiles"))
        named = sum(1 for p, _ in self.roads if display_name(p) and p["kind"] != "rail")
        print(f"{named} named roads, {len(self.roads)} roads in all", file=sys.stderr)


def feature(properties, kind, coordinates):
    return {"type": "Feature", "properties": properties,
            "geometry": {"type": kind, "coordinates": coordinates}}


def write_mbtiles(layers, output):
    with tempfile.TemporaryDirectory() as folder:
        vrt = ["<OGRVRTDataSource>"]
        for name, features in layers.items():
            with open(os.path.join(folder, name + ".geojson"), "w", encoding="utf-8") as out:
                json.dump({"type": "FeatureCollection", "features": features}, out,
                          ensure_ascii=False)
            vrt.append(f'<OGRVRTLayer name="{name}"><SrcDataSource relativeToVRT="1">'
                       f"{name}.geojson</SrcDataSource></OGRVRTLayer>")
        vrt.append("</OGRVRTDataSource>")
        with open(os.path.join(folder, "layers.vrt"), "w", encoding="utf-8") as out:
            out.write("\n".join(vrt))
        if os.path.exists(output):
            os.remove(output)
        conf = {name: {"target_name": name, "minzoom": 10, "maxzoom": 15} for name in layers}
        subprocess.run(["ogr2ogr", "-q", "-f", "MVT", output, os.path.join(folder, "layers.vrt"),
                        "-dsco", "FORMAT=MBTILES", "-dsco", "MINZOOM=10", "-dsco", "MAXZOOM=15",
                        "-dsco", "CONF=" + json.dumps(conf), "-dsco", "NAME=测试城市",
                        "-dsco", "MAX_SIZE=5000000", "-dsco", "MAX_FEATURES=1000000"],
                       check=True)
    with sqlite3.connect(output) as package:
        package.execute("INSERT OR REPLACE INTO metadata VALUES ('attribution', ?)",
                        ("测试数据（虚构）",))


def display_name(properties):
    return properties.get("name:zh-Hans") or properties.get("name:zh") or properties.get("name")


def nearest_road(roads, lat, lon):
    """The name and distance of the nearest named road within REACH_M, or None."""
    kx = EARTH_R * math.radians(1) * math.cos(math.radians(lat))
    ky = EARTH_R * math.radians(1)
    best = None
    for properties, points in roads:
        name = display_name(properties)
        if not name or properties.get("kind") == "rail":
            continue
        xy = [((p[0] - lon) * kx, (p[1] - lat) * ky) for p in points]
        for (ax, ay), (bx, by) in zip(xy, xy[1:]):
            dx, dy = bx - ax, by - ay
            length = dx * dx + dy * dy
            t = 0 if length == 0 else max(0, min(1, -(ax * dx + ay * dy) / length))
            d = math.hypot(ax + t * dx, ay + t * dy)
            if best is None or d < best[1]:
                best = (name, d)
    return best if best and best[1] <= REACH_M else None


def make(lon, lat, folder):
    city = StreetCity(lon, lat)
    city.write(folder)
    draw = random.Random(7)
    points = [city.at(draw.uniform(-HALF_M + 600, HALF_M - 600),
                      draw.uniform(-HALF_M + 600, HALF_M - 600)) for _ in range(POINTS)]
    with open(os.path.join(folder, "points.txt"), "w") as out:
        out.writelines(f"{p[1]:.7f} {p[0]:.7f}\n" for p in points)
    with open(os.path.join(folder, "truth.txt"), "w", encoding="utf-8") as out:
        for p in points:
            best = nearest_road(city.roads, p[1], p[0])
            out.write(f"{best[0]}\t{best[1]:.1f}\n" if best else "-\n")
    with open(os.path.join(folder, "cells.csv"), "w") as cells, \
            open(os.path.join(folder, "batch.csv"), "w") as batch:
        cells.write("radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,"
                    "updated,averageSignal\n")
        batch.write("mcc,mnc,lac,cellid\n")
        for n in range(CELLS):
            p = city.at(draw.uniform(-HALF_M, HALF_M), draw.uniform(-HALF_M, HALF_M))
            reach = int(draw.choice([150, 300, 600, 900, 1500, 3000]))
            area = 1 + n // 500
            cells.write(f"LTE,460,0,{area},{n + 1},0,{p[0]},{p[1]},{reach},5,1,"
                        f"1700000000,1760000000,0\n")
            batch.write(f"460,0,{area},{n + 1}\n")


def compare(truth_path, answers_path):
    with open(truth_path, encoding="utf-8") as t, open(answers_path, encoding="utf-8") as a:
        truth = [line.rstrip("\n").split("\t") for line in t]
        answers = [line.rstrip("\n").split("\t") for line in a]
    if len(truth) != len(answers):
        sys.exit(f"{len(truth)} truths but {len(answers)} answers")
    same = sum(1 for t, a in zip(truth, answers) if t[0] == a[0])
    named = sum(1 for t in truth if t[0] != "-")
    worst = max((abs(float(t[1]) - float(a[1])) for t, a in zip(truth, answers)
                 if t[0] != "-" and t[0] == a[0]), default=0)
    print(f"true nearest named road: {same} of {len(truth)} points "
          f"({100 * same / len(truth):.1f} %; {named} have a named road within {REACH_M} m); "
          f"largest distance difference where the name agrees: {worst:.1f} m")
    for t, a in zip(truth, answers):
        if t[0] != a[0]:
            print(f"  differs: truth {t} answer {a}", file=sys.stderr)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "make":
        make(float(sys.argv[2]), float(sys.argv[3]), sys.argv[4])
    elif len(sys.argv) == 4 and sys.argv[1] == "compare":
        compare(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
