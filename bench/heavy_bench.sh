#!/usr/bin/env bash
# Heavy geolocation requests beside the map page, in the same run on the same cores:
#  - the time of one /v1/geolocate of 100 unknown towers in an area of 50 000 cells (goal
#    at most 100 ms);
#  - the map page's p99 alone (the anchor) and beside 16 clients that send such requests
#    without pause (goal at most 100 ms), and how many heavy requests were turned away;
#    twice, alternating.
#   bench/heavy_bench.sh [SECONDS]    (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
port=18447
source bench/scratch.sh
command -v wrk >/dev/null || { echo "run scripts/install-deps.sh (wrk is missing)" >&2; exit 1; }
build=(cmake --build build --target cellspot-cli)
if [[ -n ${CELLSPOT_BUILD_LOCK:-} ]]; then build=(flock "$CELLSPOT_BUILD_LOCK" "${build[@]}"); fi
"${build[@]}" >/dev/null

# One city's area of 50 000 LTE cells, and a known cell elsewhere for the map page.
python3 - "$work/dump.csv" <<'PY'
import random, sys
random.seed(7)
with open(sys.argv[1], "w") as out:
    out.write("radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,averageSignal\n")
    for cell in range(50_000):
        out.write(f"LTE,460,0,9000,{cell},,{121.2 + random.random() * 0.5:.6f},{31.0 + random.random() * 0.4:.6f},800,5,1,1500000000,1700000000,0\n")
    out.write("GSM,460,0,4321,777,,116.397428,39.90923,800,9,1,1500000000,1700000000,0\n")
PY
build/cli/cellspot-cli import --db "$work/cells.sqlite" "$work/dump.csv" >/dev/null
python3 - "$work/heavy.json" <<'PY'
import json, sys
towers = [{"radioType": "lte", "mobileCountryCode": 460, "mobileNetworkCode": 0,
           "locationAreaCode": 9000, "cellId": 1_000_000 + i} for i in range(100)]
json.dump({"considerIp": False, "cellTowers": towers}, open(sys.argv[1], "w"))
PY
cat >"$work/heavy.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = io.open("$work/heavy.json"):read("a")
LUA

export CELLSPOT_DB="$work/cells.sqlite" CELLSPOT_MAP_BASE="http://127.0.0.1:$port"
build/cli/cellspot-cli serve --listen "127.0.0.1:$port" >/dev/null &
pids+=($!)
sleep 1
heavy_url="http://127.0.0.1:$port/v1/geolocate"
one_ms() {
  curl -s -o /dev/null -w '%{time_total}\n' -H 'Content-Type: application/json' \
    --data-binary @"$work/heavy.json" "$heavy_url" | awk '{ printf "%.1f", $1 * 1000 }'
}
one_ms >/dev/null
echo "one geolocation of 100 unknown towers in a 50 000-cell area: $(one_ms) ms (goal <= 100)"

path=$(build/cli/cellspot-cli address --mnc 0 --lac 4321 --cellid 777 | sed "s|^http://127.0.0.1:$port||")
p99_ms() {
  local p99 unit
  p99=$(awk '$1 == "99%" { print $2 }' <<<"$1")
  unit=${p99//[0-9.]/}
  p99=${p99%"$unit"}
  case $unit in us) awk -v v="$p99" 'BEGIN { print v / 1000 }' ;; s) awk -v v="$p99" 'BEGIN { print v * 1000 }' ;; *) echo "$p99" ;; esac
}
# Alone and beside the heavy clients, alternating twice: a busy moment of the machine shows
# as one round out of line.
for round in 1 2; do
  alone=$(wrk -t1 -c8 -d"${seconds}s" --latency "http://127.0.0.1:$port$path")
  wrk -t1 -c16 -d"$((seconds + 2))s" -s "$work/heavy.lua" "$heavy_url" >"$work/heavy.txt" &
  heavy_pid=$!
  sleep 1
  beside=$(wrk -t1 -c8 -d"${seconds}s" --latency "http://127.0.0.1:$port$path")
  wait "$heavy_pid"
  heavy_rps=$(awk '/Requests\/sec/ { print $2 }' "$work/heavy.txt")
  refused=$(awk '/Non-2xx/ { print $5 }' "$work/heavy.txt")
  awk -v n="$round" -v a="$(p99_ms "$alone")" -v b="$(p99_ms "$beside")" -v h="$heavy_rps" -v r="${refused:-0}" 'BEGIN {
    printf "round %d: map page p99 alone %.2f ms, beside 16 heavy clients %.2f ms (%.1fx the anchor; goal <= 100 ms and <= 1.2x); heavy requests %.0f/s, %d turned away with 503\n", n, a, b, b / a, h, r }'
done
