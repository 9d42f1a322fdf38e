#!/usr/bin/env bash
# The map service under wrk, side by side with nginx serving the same page bytes as a
# static file, in the same run on the same cores: requests per second, p99 latency and
# errors at 64 and 256 connections, their ratios, and the service's memory.
#   bench/service_bench.sh [ROWS] [SECONDS]    (defaults 1000000 and 10)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
seconds=${2:-10}
ours_port=18437
nginx_port=18438
source bench/scratch.sh
source bench/nginx_anchor.sh

require_tools wrk nginx curl
build=(cmake --build build --target cellspot-cli generate_dump)
if [[ -n ${CELLSPOT_BUILD_LOCK:-} ]]; then build=(flock "$CELLSPOT_BUILD_LOCK" "${build[@]}"); fi
"${build[@]}" >/dev/null
build/bench/generate_dump "$rows" "$work/dump.csv"
build/cli/cellspot-cli import --db "$work/cells.sqlite" "$work/dump.csv" >/dev/null

export CELLSPOT_DB="$work/cells.sqlite" CELLSPOT_MAP_BASE="http://127.0.0.1:$ours_port"
build/cli/cellspot-cli serve --listen "127.0.0.1:$ours_port" >/dev/null &
pids+=($!)
ours_pid=$!

# A known cell's map page (the dump's first row): the path for our service, its bytes for
# nginx.
read -r net area id < <(awk -F, 'NR == 2 { print $3, $4, $5 }' "$work/dump.csv")
path=$(build/cli/cellspot-cli address --mnc "$net" --lac "$area" --cellid "$id" | sed "s|^http://127.0.0.1:$ours_port||")
mkdir -p "$work/www"
sleep 1
status=$(curl -s -o "$work/www/page.html" -w '%{http_code}' "http://127.0.0.1:$ours_port$path")
[[ $status == 200 ]] || { echo "the map page answered $status" >&2; exit 1; }
chmod 644 "$work/www/page.html"
echo "page: $(stat -c %s "$work/www/page.html") bytes"

nginx_anchor_start "$work" "$nginx_port" 'location / { default_type text/html; }'

measure() {
  anchor_measure "$1" "$seconds" "$2"
}

echo "service memory before: $(($(ps -o rss= -p "$ours_pid") / 1024)) MiB"
for connections in 64 256; do
  read -r nginx_rps nginx_p99 nginx_errors < <(measure "$connections" "http://127.0.0.1:$nginx_port/page.html")
  read -r ours_rps ours_p99 ours_errors < <(measure "$connections" "http://127.0.0.1:$ours_port$path")
  awk -v c="$connections" -v nr="$nginx_rps" -v np="$nginx_p99" -v ne="$nginx_errors" \
    -v or="$ours_rps" -v op="$ours_p99" -v oe="$ours_errors" 'BEGIN {
      printf "%d connections: nginx %.0f req/s p99 %.2f ms (%d errors); ours %.0f req/s p99 %.2f ms (%d errors): throughput %.2fx nginx (goal >= 0.7), p99 %.2fx (goal <= 2)\n",
        c, nr, np, ne, or, op, oe, or / nr, op / np }'
  echo "service memory after $connections connections: $(($(ps -o rss= -p "$ours_pid") / 1024)) MiB"
done
