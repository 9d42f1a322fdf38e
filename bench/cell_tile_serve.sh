#!/usr/bin/env bash
# The cell layer as the service gives it, over a large database (5 M made-up cells: make one
# with bench/generate_dump.cpp and `cellspot-cli import`), in four parts, each with its
# anchor in the same run:
#  1. start: from `cellspot-cli serve` starting to its first far tile (the cells' points are
#     read as the service starts);
#  2. pan and zoom: the tower map in headless Chromium along a fixed path over China
#     (bench/cell_tile_pan.py), every /cells/ request's time from the page's resource timing;
#  3. cold: tiles at zooms 6, 10 and 14 around random cells, with and without filters, each
#     asked once (curl's time), beside nginx sending the same bytes as static files;
#  4. kept: the same unfiltered tiles again, wrk against ours and nginx alternating, three
#     rounds: requests per second, p99 and errors, the ratio to nginx and its median.
#   bench/cell_tile_serve.sh DATABASE [SECONDS] [TILES_PER_ZOOM]
# nginx is set up by bench/nginx_anchor.sh, as for the service's other benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/scratch.sh
source bench/nginx_anchor.sh
database=$(realpath "$1")
seconds=${2:-10}
tiles=${3:-100}
cli=build/cli/cellspot-cli
ours_port=18481 nginx_port=18482 driver_port=18483
require_tools wrk nginx python3 curl sqlite3 chromedriver
[[ -x $cli ]] || { echo "build first: scripts/build.sh" >&2; exit 1; }

echo "database: $database ($(du -h "$database" | cut -f1)); load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# 1. Start to the first far tile (zoom 4 over eastern China).
start=$(date +%s%N)
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" CELLSPOT_DB="$database" \
  $cli serve --listen "127.0.0.1:$ours_port" >"$work/serve.log" 2>&1 &
pids+=($!)
ours_pid=$!
until curl -sf -o /dev/null "http://127.0.0.1:$ours_port/cells/4/13/6.mvt"; do sleep 0.02; done
first=$(date +%s%N)
echo "start to the first far tile: $(((first - start) / 1000000)) ms;" \
  "service memory: $(($(ps -o rss= -p "$ours_pid") / 1024)) MiB"

# 2. Pan and zoom in Chromium: the tiles it asks for are new to the service.
chromedriver --port="$driver_port" --log-level=OFF >/dev/null 2>&1 &
pids+=($!)
until curl -s -o /dev/null "http://127.0.0.1:$driver_port/status"; do sleep 0.05; done
python3 bench/cell_tile_pan.py "$driver_port" "http://127.0.0.1:$ours_port/"

# 3. Cold tiles around random cells, written out for nginx as they come.
sqlite3 -readonly "$database" "SELECT lat, lon FROM cells ORDER BY random() LIMIT $tiles" \
  >"$work/points.txt"
python3 - "$work" <<'PY'
import math, sys
work = sys.argv[1]
filters = ["", "?operator=mobile", "?radio=LTE&since=1600043200"]
paths = []
for line in open(work + "/points.txt"):
    lat, lon = map(float, line.split("|"))
    for z in (6, 10, 14):
        n = 2 ** z
        x = int((lon + 180) / 360 * n)
        y = int((1 - math.asinh(math.tan(math.radians(lat))) / math.pi) / 2 * n)
        for f in filters:
            paths.append("/cells/%d/%d/%d.mvt%s" % (z, x, y, f))
seen = set()
with open(work + "/cold.txt", "w") as out:
    for p in paths:
        if p not in seen:
            seen.add(p)
            out.write(p + "\n")
PY
mkdir -p "$work/www"
while read -r path; do
  printf '%s %s\n' "$path" \
    "$(curl -sf -o "$work/tile" -w '%{time_total}' "http://127.0.0.1:$ours_port$path")"
  if [[ $path != *\?* ]]; then
    mkdir -p "$work/www$(dirname "$path")"
    cp "$work/tile" "$work/www$path"
  fi
done <"$work/cold.txt" >"$work/cold_times.txt"
chmod -R a+rX "$work/www"

nginx_anchor_start "$work" "$nginx_port" \
  "location /cells/ { default_type application/vnd.mapbox-vector-tile; }"
grep -v '?' "$work/cold.txt" | while read -r path; do
  printf '%s %s\n' "$path" \
    "$(curl -sf -o /dev/null -w '%{time_total}' "http://127.0.0.1:$nginx_port$path")"
done >"$work/nginx_times.txt"
python3 - "$work" <<'PY'
import re, sys
work = sys.argv[1]
def table(name):
    rows = {}
    for line in open(work + "/" + name):
        path, seconds = line.split()
        zoom = int(path.split("/")[2])
        kind = "filtered" if "?" in path else "all"
        rows.setdefault((zoom, kind), []).append(float(seconds) * 1000)
    return rows
def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, max(0, -(-int(p * len(values) * 1000) // 1000) - 1))]
ours, nginx = table("cold_times.txt"), table("nginx_times.txt")
for key in sorted(ours):
    v = ours[key]
    anchor = nginx.get((key[0], "all"), [0])
    print("cold zoom %2d %-8s: %4d tiles, p50 %.1f ms, p99 %.1f ms, max %.1f ms; "
          "nginx (same bytes, unfiltered) p99 %.1f ms" %
          (key[0], key[1], len(v), pct(v, 0.5), pct(v, 0.99), max(v), pct(anchor, 0.99)))
PY

# 4. Kept tiles: wrk over the unfiltered tiles, ours and nginx alternating.
grep -v '?' "$work/cold.txt" | awk 'BEGIN { printf "paths = {" } { printf "%s\"%s\"", (NR > 1 ? "," : ""), $0 }
  END { print "}\nmath.randomseed(7)\nrequest = function() return wrk.format(\"GET\", paths[math.random(#paths)]) end" }' \
  >"$work/paths.lua"
measure() { anchor_measure "$1" "$seconds" "$2" -s "$work/paths.lua"; }
ratios=()
for round in 1 2 3; do
  read -r nginx_rps nginx_p99 nginx_errors < <(measure 64 "http://127.0.0.1:$nginx_port")
  read -r ours_rps ours_p99 ours_errors < <(measure 64 "http://127.0.0.1:$ours_port")
  ratios+=("$(awk -v o="$ours_rps" -v n="$nginx_rps" 'BEGIN { printf "%.2f", o / n }')")
  awk -v r="$round" -v nr="$nginx_rps" -v np="$nginx_p99" -v ne="$nginx_errors" \
    -v or="$ours_rps" -v op="$ours_p99" -v oe="$ours_errors" 'BEGIN {
      printf "kept, 64 connections, round %d: nginx %.0f req/s p99 %.2f ms (%d errors); ours %.0f req/s p99 %.2f ms (%d errors): %.2fx nginx\n",
        r, nr, np, ne, or, op, oe, or / nr }'
done
echo "kept: median $(printf '%s\n' "${ratios[@]}" | sort -n | sed -n 2p)x nginx (goal >= 0.9)"
echo "service memory at the end: $(($(ps -o rss= -p "$ours_pid") / 1024)) MiB"
