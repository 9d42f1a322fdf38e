#!/usr/bin/env bash
# Allocations a kept answer costs the service: cellspot-cli serve runs with
# bench/malloc_count.c preloaded, a known cell's map page and its /api/cell answer are
# each asked for once, then wrk sends each again over one kept-alive
# connection for SECONDS; the counts read before and after give allocations per request
# (the connection's own set-up spread over thousands of requests).
#   bench/malloc_count.sh [SECONDS]    (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-2}
port=18467
source bench/scratch.sh
require_tools wrk cc curl
build=(cmake --build build --target cellspot-cli generate_dump)
if [[ -n ${CELLSPOT_BUILD_LOCK:-} ]]; then build=(flock "$CELLSPOT_BUILD_LOCK" "${build[@]}"); fi
"${build[@]}" >/dev/null
cc -O2 -shared -fPIC -o "$work/malloc_count.so" bench/malloc_count.c

build/bench/generate_dump 20000 "$work/dump.csv" >/dev/null
build/cli/cellspot-cli import --db "$work/cells.sqlite" "$work/dump.csv" >/dev/null
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export CELLSPOT_DB="$work/cells.sqlite" CELLSPOT_MAP_BASE="http://127.0.0.1:$port"
LD_PRELOAD="$work/malloc_count.so" build/cli/cellspot-cli serve --listen "127.0.0.1:$port" \
  2>"$work/serve.log" >/dev/null &
pids+=($!)
serve_pid=$!
for _ in $(seq 50); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/help" && break
  sleep 0.2
done

read -r net area id < <(awk -F, 'NR == 2 { print $3, $4, $5 }' "$work/dump.csv")
page=$(build/cli/cellspot-cli address --mnc "$net" --lac "$area" --cellid "$id" | sed "s|^http://127.0.0.1:$port||")
# The count in the service's log after the latest SIGUSR1.
allocations() {
  local lines
  lines=$(grep -c '^allocations: ' "$work/serve.log" || true)
  kill -USR1 "$serve_pid"
  while (($(grep -c '^allocations: ' "$work/serve.log" || true) == lines)); do sleep 0.05; done
  grep '^allocations: ' "$work/serve.log" | tail -1 | cut -d' ' -f2
}
for what in "map page|$page" "/api/cell|/api/cell?mnc=$net&lac=$area&cellid=$id"; do
  name=${what%%|*}
  path=${what#*|}
  status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port$path")
  [[ $status == 200 ]] || { echo "$path answered $status" >&2; exit 1; }
  before=$(allocations)
  requests=$(wrk -t1 -c1 -d"${seconds}s" "http://127.0.0.1:$port$path" | awk '/requests in/ { print $1 }')
  after=$(allocations)
  awk -v n="$name" -v a="$((after - before))" -v r="$requests" 'BEGIN {
    printf "%s: %d requests, %d allocations, %.2f a request\n", n, r, a, a / r }'
done
