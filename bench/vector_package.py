#!/usr/bin/env python3
"""Writes a made-up city as a vector map package (MBTiles of MVT tiles, zooms 10 to 15)
in the Protomaps basemap's layers and kinds, around a point: land, a lake and a canal,
parks, a street grid with a few named main roads, thousands of buildings, places and
points of interest. The benchmark and the README's picture draw it; it is not a real map.

usage: vector_package.py LON LAT OUTPUT.mbtiles
"""
import json
import math
import os
import random
import sqlite3
import subprocess
import sys
import tempfile

# Said in the map's corner: the data is made up, not OpenStreetMap's.
CREDIT = "示例数据（虚构）"
# Source layers and the package's layers they go to, with the zooms they have data at (as
# in the Protomaps basemap: no buildings or small streets in the far views).
LAYERS = {"earth": ("earth", 10), "water": ("water", 10), "landuse": ("landuse", 10),
          "roads": ("roads", 10), "minor_roads": ("roads", 12), "buildings": ("buildings", 13),
          "places": ("places", 10), "pois": ("pois", 14)}
HALF_WIDTH_M = 5000
HALF_HEIGHT_M = 3500


def feature(kind, geometry, **properties):
    properties["kind"] = kind
    return {"type": "Feature", "properties": properties, "geometry": geometry}


class City:
    def __init__(self, lon, lat):
        self.lon, self.lat = lon, lat
        self.m_lon = 1 / (111320 * math.cos(math.radians(lat)))
        self.m_lat = 1 / 110540
        self.random = random.Random(20261214)
        self.layers = {name: [] for name in LAYERS}

    def at(self, x, y):
        """A point x metres east and y metres north of the centre, as [lon, lat]."""
        return [round(self.lon + x * self.m_lon, 7), round(self.lat + y * self.m_lat, 7)]

    def box(self, x0, y0, x1, y1):
        return {"type": "Polygon", "coordinates": [[self.at(x0, y0), self.at(x1, y0),
                                                    self.at(x1, y1), self.at(x0, y1),
                                                    self.at(x0, y0)]]}

    def lake(self):
        cx, cy, rx, ry = -1700, -900, 900, 650
        ring = []
        for step in range(48):
            angle = 2 * math.pi * step / 48
            wobble = 1 + 0.12 * math.sin(3 * angle) + 0.06 * math.cos(5 * angle)
            ring.append(self.at(cx + rx * wobble * math.cos(angle),
                                cy + ry * wobble * math.sin(angle)))
        ring.append(ring[0])
        self.layers["water"].append(feature("lake", {"type": "Polygon", "coordinates": [ring]}))
        self.layers["water"].append(
            feature("lake", {"type": "Point", "coordinates": self.at(cx, cy)}, name="示例湖"))
        return (cx - rx * 1.2, cy - ry * 1.2, cx + rx * 1.2, cy + ry * 1.2)

    def streets(self):
        names = ["一", "二", "三", "四", "五", "六", "七", "八", "九", "十"]
        for index, x in enumerate(range(-HALF_WIDTH_M, HALF_WIDTH_M + 1, 150)):
            major = index % 4 == 0
            line = [self.at(x + self.random.uniform(-20, 20), y)
                    for y in range(-HALF_HEIGHT_M, HALF_HEIGHT_M + 1, 500)]
            props = {"name": "示例" + names[(index // 4) % 10] + "路"} if major else {}
            self.layers["roads" if major else "minor_roads"].append(feature(
                "major_road" if major else "minor_road",
                {"type": "LineString", "coordinates": line}, **props))
        for index, y in enumerate(range(-HALF_HEIGHT_M, HALF_HEIGHT_M + 1, 150)):
            major = index % 4 == 0
            line = [self.at(x, y + self.random.uniform(-20, 20))
                    for x in range(-HALF_WIDTH_M, HALF_WIDTH_M + 1, 500)]
            props = {"name": "示例" + names[(index // 4) % 10] + "街"} if major else {}
            self.layers["roads" if major else "minor_roads"].append(feature(
                "major_road" if major else "minor_road",
                {"type": "LineString", "coordinates": line}, **props))
        self.layers["roads"].append(feature(
            "highway", {"type": "LineString",
                        "coordinates": [self.at(-HALF_WIDTH_M, 3000), self.at(HALF_WIDTH_M, -2600)]},
            name="示例高速"))

    def blocks(self, lake):
        def in_lake(x, y):
            return lake[0] < x < lake[2] and lake[1] < y < lake[3]

        for bx in range(-HALF_WIDTH_M, HALF_WIDTH_M, 150):
            for by in range(-HALF_HEIGHT_M, HALF_HEIGHT_M, 150):
                if in_lake(bx + 75, by + 75):
                    continue
                roll = self.random.random()
                if roll < 0.08:
                    self.layers["landuse"].append(
                        feature("park", self.box(bx + 15, by + 15, bx + 135, by + 135)))
                    continue
                if roll < 0.1:
                    self.layers["landuse"].append(
                        feature("school", self.box(bx + 15, by + 15, bx + 135, by + 135)))
                for _ in range(self.random.randint(6, 12)):
                    x = bx + self.random.uniform(20, 100)
                    y = by + self.random.uniform(20, 100)
                    self.layers["buildings"].append(feature(
                        "building", self.box(x, y, x + self.random.uniform(12, 35),
                                             y + self.random.uniform(10, 30))))

    def names(self):
        self.layers["places"].append(feature(
            "locality", {"type": "Point", "coordinates": self.at(400, 700)},
            name="Shili", **{"name:zh": "示例镇", "min_zoom": 8, "population_rank": 10}))
        for index, (x, y) in enumerate([(-3600, 2400), (2900, 2200), (3200, -2300),
                                        (-900, -2800), (1500, 300), (-1500, 1400)]):
            self.layers["places"].append(feature(
                "neighbourhood", {"type": "Point", "coordinates": self.at(x, y)},
                name="示例" + "东南西北中新"[index] + "村", min_zoom=12))
        for index in range(300):
            x = self.random.uniform(-HALF_WIDTH_M, HALF_WIDTH_M)
            y = self.random.uniform(-HALF_HEIGHT_M, HALF_HEIGHT_M)
            kind = ["restaurant", "cafe", "school", "bus_stop", "supermarket"][index % 5]
            self.layers["pois"].append(feature(
                kind, {"type": "Point", "coordinates": self.at(x, y)},
                name="示例" + ["餐馆", "咖啡", "学校", "车站", "超市"][index % 5] + str(index),
                min_zoom=16))

    def write(self, output):
        self.layers["earth"].append(feature(
            "earth", self.box(-HALF_WIDTH_M * 1.2, -HALF_HEIGHT_M * 1.2,
                              HALF_WIDTH_M * 1.2, HALF_HEIGHT_M * 1.2)))
        lake = self.lake()
        self.streets()
        self.blocks(lake)
        self.names()
        with tempfile.TemporaryDirectory() as folder:
            vrt = ["<OGRVRTDataSource>"]
            for name, features in self.layers.items():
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
            conf = {name: {"target_name": target, "minzoom": minzoom, "maxzoom": 15}
                    for name, (target, minzoom) in LAYERS.items()}
            subprocess.run(["ogr2ogr", "-q", "-f", "MVT", output,
                            os.path.join(folder, "layers.vrt"), "-dsco", "FORMAT=MBTILES",
                            "-dsco", "MINZOOM=10", "-dsco", "MAXZOOM=15",
                            "-dsco", "CONF=" + json.dumps(conf), "-dsco", "NAME=示例城市"],
                           check=True)
        with sqlite3.connect(output) as package:
            package.execute("INSERT OR REPLACE INTO metadata VALUES ('attribution', ?)",
                            (CREDIT,))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    City(float(sys.argv[1]), float(sys.argv[2])).write(sys.argv[3])


if __name__ == "__main__":
    main()
