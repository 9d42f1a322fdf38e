#!/usr/bin/env bash
# Submissions and lookups side by side: wrk posts geosubmit bodies of 100 observations
# (200 cells around Hangzhou) to cellspot-cli serve for DURATION seconds while a second wrk
# asks /api/cell; the lookups' latency is measured before, alone, and during. Prints the
# observations accepted and stored per second and the lookups' p50 and p99.
#   bench/geosubmit_bench.sh [DURATION]     (default 15)
#   POSTERS=N   connections posting (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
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
