#!/usr/bin/env bash
# What the map service holds and how long its first place search takes: for each program
# given (a cellspot-cli; by default this tree's), start `serve` on the bundled sample, wait
# for an /api/cell answer (which needs the place boundaries, so they are read), note VmRSS
# and VmHWM, time the first /api/search for a place name, note them again, and time a
# second search for another name. The anchors, in the same run: the same service's memory
# before the search, and the later search's time. Runs alternate between the programs,
# three rounds.
#   bench/place_search_memory.sh [CLI...]      e.g. /tmp/cli-before build/cli/cellspot-cli
# (paths from the project's root or absolute; /tmp/cli-before: a copy of an earlier build).
set -euo pipefail
cd "$(dirname "$0")/.."
port=18471
rounds=3
query='%E6%9D%AD%E5%B7%9E%E5%B8%82'  # 杭州市
later='%E5%8D%97%E4%BA%AC%E5%B8%82'  # 南京市
programs=("$@")
if [[ ${#programs[@]} -eq 0 ]]; then
  cmake --build build --target cellspot-cli >/dev/null
  programs=(build/cli/cellspot-cli)
fi
work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$pid/status"; }

# Milliseconds to answer a search for the place; fails when no place is in the answer.
search() {
  local seconds
  seconds=$(curl -sf -o "$work/answer.json" -w '%{time_total}' \
    "http://127.0.0.1:$port/api/search?q=$1")
  grep -q '"place"' "$work/answer.json" || { echo "no place in the answer" >&2; exit 1; }
  awk -v s="$seconds" 'BEGIN { print s * 1000 }'
}

measure() {
  local program=$1
  "$program" serve --listen "127.0.0.1:$port" --db "$work/none.sqlite" >"$work/serve.log" 2>&1 &
  pid=$!
  local cell="http://127.0.0.1:$port/api/cell?mnc=0&lac=4321&cellid=12345"
  for _ in $(seq 100); do
    curl -s -o /dev/null "$cell" && break
    sleep 0.1  # waiting for the port to open, not timing anything
  done
  curl -sf -o /dev/null "$cell"
  local rss_start hwm_start
  rss_start=$(kib VmRSS)
  hwm_start=$(kib VmHWM)
  local first rss_after hwm_after second
  first=$(search "$query")
  rss_after=$(kib VmRSS)
  hwm_after=$(kib VmHWM)
  second=$(search "$later")
  printf '%-36s %9s %9s %9s %9s %9.1f %9.1f\n' "$program" "$rss_start" "$hwm_start" \
    "$rss_after" "$hwm_after" "$first" "$second"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

printf '%-36s %9s %9s %9s %9s %9s %9s\n' program "RSS start" "HWM start" "RSS after" \
  "HWM after" "first" "second"
printf '%-36s %9s %9s %9s %9s %9s %9s\n' "" KiB KiB KiB KiB ms ms
for _ in $(seq "$rounds"); do
  for program in "${programs[@]}"; do
    measure "$program"
  done
done
