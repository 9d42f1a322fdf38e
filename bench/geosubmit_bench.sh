#!/usr/bin/env bash
# Submissions and lookups side by side: wrk posts geosubmit bodies of 100 observations
# (200 cells around Hangzhou) to cellspot-cli serve for DURATION seconds while a second wrk
# asks /api/cell; the lookups' latency is measured before, alone, and during. Prints the
# observations accepted and stored per second and the lookups' p50 and p99.
#   bench/geosubmit_bench.sh [DURATION]     (default 15)
#   POSTERS=N   connections posting (default 1)
# With --file, it imports instead a geosubmit file of MIB MiB on one line (default 250) with
# cellspot-cli import, and the same observations as an OpenCellID measurement CSV (the
# anchor: a file read line by line), and prints time and peak memory (/usr/bin/time -v) of
# each, and their ratios. It uses build/cli/cellspot-cli as it is built.
#   bench/geosubmit_bench.sh --file [MIB]
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${1:-}" == "--file" ]]; then
  mib="${2:-250}"
  cli=build/cli/cellspot-cli
  [[ -x "$cli" ]] || { echo "build $cli first" >&2; exit 1; }
  work=$(mktemp -d "${TMPDIR:-/var/tmp}/cellspot-geosubmit-file.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  python3 - "$work/walk.json" "$work/walk.csv" "$mib" <<'PY'
import random, sys
random.seed(5)
target = int(sys.argv[3]) << 20
json_out = open(sys.argv[1], "w")
csv_out = open(sys.argv[2], "w")
csv_out.write("mcc,mnc,lac,cellid,lat,lon,signal,measured_at,rating,speed,direction,act,ta,"
              "psc,tac,pci,sid,nid,bid\n")
json_out.write('{"items": [')
written, i = 12, 0
while written < target:
    cell = 100000 + random.randrange(2000)
    lat, lon = 30.2 + random.random() / 10, 120.1 + random.random() / 10
    time, signal, ta = 1760000000000 + i * 1000, -60 - random.randrange(60), random.randrange(20)
    item = ('%s{"timestamp": %d, "position": {"latitude": %.7f, "longitude": %.7f, '
            '"accuracy": 8}, "cellTowers": [{"radioType": "lte", "mobileCountryCode": 460, '
            '"mobileNetworkCode": 0, "locationAreaCode": 4321, "cellId": %d, '
            '"signalStrength": %d, "timingAdvance": %d}]}'
            % ("," if i else "", time, lat, lon, cell, signal, ta))
    json_out.write(item)
    csv_out.write("460,0,4321,%d,%.7f,%.7f,%d,%d,8,,,LTE,%d,,4321,,,,\n"
                  % (cell, lat, lon, signal, time, ta))
    written += len(item)
    i += 1
json_out.write("]}")
print("items:", i, file=sys.stderr)
PY
  measure() {  # NAME FILE: seconds and peak MiB of an import of FILE into a new database
    local log="$work/$1.time"
    /usr/bin/time -v "$cli" import --db "$work/$1.sqlite" "$2" >"$work/$1.out" 2>"$log"
    local seconds kib
    seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
                for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$log")
    kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
    echo "$seconds $((kib / 1024))"
  }
  printf 'geosubmit file: %s MiB, one line\n' "$(( $(stat -c %s "$work/walk.json") >> 20 ))"
  for run in 1 2; do
    read -r csv_s csv_mib < <(measure "csv$run" "$work/walk.csv")
    read -r json_s json_mib < <(measure "json$run" "$work/walk.json")
    grep -q "observations added" "$work/json$run.out" || { cat "$work/json$run.out" "$work/json$run.time" >&2; exit 1; }
    echo "run $run: geosubmit $json_s s, $json_mib MiB peak; CSV anchor $csv_s s, $csv_mib MiB peak;" \
         "ratios time $(awk -v a="$json_s" -v b="$csv_s" 'BEGIN { printf "%.2f", a / b }')," \
         "memory $(awk -v a="$json_mib" -v b="$csv_mib" 'BEGIN { printf "%.2f", a / b }')"
    rm -f "$work"/*.sqlite*
  done
  grep -E "observations added|malformed" "$work/json1.out"
  exit 0
fi
duration="${1:-15}"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/cellspot-geosubmit-bench.XXXXXX")
server=""
trap '[[ -n "$server" ]] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
bash scripts/build.sh >/dev/null

python3 - "$work/body.json" <<'PY'
import json, random, sys
random.seed(3)
items = []
for i in range(100):
    cell = random.randrange(200)
    items.append({"timestamp": 1760000000000 + i * 1000,
                  "position": {"latitude": 30.2 + random.random() / 20,
                               "longitude": 120.1 + random.random() / 20, "accuracy": 8},
                  "cellTowers": [{"radioType": "lte", "mobileCountryCode": 460,
                                  "mobileNetworkCode": 0, "locationAreaCode": 4321,
                                  "cellId": 100000 + cell, "signalStrength": -90,
                                  "timingAdvance": random.randrange(20)}]})
json.dump({"items": items}, open(sys.argv[1], "w"))
PY
cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local file = io.open("$work/body.json", "rb")
wrk.body = file:read("*a")
file:close()
-- Each body gets new positions, so that every submission is new observations.
local n = 0
request = function()
  n = n + 1
  local body = wrk.body:gsub('"latitude": 30%.', '"latitude": 30.' .. string.format("%07d", n))
  return wrk.format(nil, nil, nil, body)
end
LUA
port=18491
build/cli/cellspot-cli serve --db "$work/cells.sqlite" --listen "127.0.0.1:$port" >/dev/null 2>&1 &
server=$!
sleep 1
lookup="http://127.0.0.1:$port/api/cell?mnc=0&lac=4321&cellid=100005"
grep -q '"cellId": 100005' "$work/body.json" || { echo "the body lacks the looked-up cell" >&2; exit 1; }
latency() { wrk -t1 -c8 -d"$1"s --latency "$lookup" | awk '/ 50%/ { p50 = $2 } / 99%/ { p99 = $2 } END { print "p50 " p50 ", p99 " p99 }'; }
# How soon a submission is learnt: from the POST until /api/cell shows the learnt cell.
start=$(date +%s%N)
curl -sf -X POST -H 'Content-Type: application/json' --data @"$work/body.json" "http://127.0.0.1:$port/v2/geosubmit" >/dev/null
until curl -s "$lookup" | grep -q '"observations"'; do sleep 0.01; done
echo "learnt after:             $(( ($(date +%s%N) - start) / 1000000 )) ms"
sleep 1
echo "lookups alone:            $(latency "$duration")"
wrk -t1 -c"${POSTERS:-1}" -d"$duration"s -s "$work/post.lua" "http://127.0.0.1:$port/v2/geosubmit" >"$work/post.txt" &
poster=$!
echo "lookups beside submitting: $(latency "$duration")"
wait $poster
requests=$(awk '/requests in/ { print $1 }' "$work/post.txt")
non2xx=$(awk '/Non-2xx/ { print $NF }' "$work/post.txt")
sleep 2
stored=$(sqlite3 "$work/cells.sqlite" "SELECT count(*) FROM observations")
echo "submitted: $((requests * 100)) observations in $duration s ($((requests * 100 / duration))/s), refused requests: ${non2xx:-0}"
echo "stored:    $stored observations ($((stored / duration))/s)"
