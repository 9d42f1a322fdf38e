#!/usr/bin/env bash
# Requests per second, latency and memory of cellspot-cli serve under wrk, on loopback,
# over a database of ROWS made-up cells and a pool of valid map addresses.
#   bench/service_bench.sh [ROWS] [SECONDS]    (defaults 1000000 and 15; needs wrk)
#   CONNECTIONS=16 sets wrk's connections; SERVER_PREFIX="taskset -c 0" WRK_PREFIX="taskset -c 1"
#   give the server and wrk a core each.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
seconds=${2:-15}
port=18437
work=$(mktemp -d)
server=""
cleanup() {
  [[ -n "$server" ]] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

command -v wrk >/dev/null || { echo "install wrk (apt-get install wrk)" >&2; exit 1; }
bash scripts/build.sh >/dev/null
build/bench/generate_dump "$rows" "$work/dump.csv"
build/cli/cellspot-cli import --db "$work/cells.sqlite" "$work/dump.csv" | tail -7

export CELLSPOT_DB="$work/cells.sqlite" CELLSPOT_MAP_BASE="http://127.0.0.1:$port"
nets=(0 1 11)
for n in $(seq 1 500); do
  i=$(( (n * 7919 * 13) % rows ))
  build/cli/cellspot-cli address --mnc "${nets[i % 3]}" --lac $((i / 500)) --cellid "$i" |
    sed "s|^http://127.0.0.1:$port||"
done > "$work/paths.txt"

cat > "$work/pool.lua" <<'LUA'
local paths = {}
local counter = 0
function init(args)
  for line in io.lines(args[1]) do paths[#paths + 1] = line end
end
function request()
  counter = counter + 1
  return wrk.format("GET", paths[(counter % #paths) + 1])
end
LUA

${SERVER_PREFIX:-} build/cli/cellspot-cli serve --listen "127.0.0.1:$port" >/dev/null &
server=$!
sleep 1
curl -s -o /dev/null -w "first page: HTTP %{http_code}\n" "http://127.0.0.1:$port$(head -1 "$work/paths.txt")"
${WRK_PREFIX:-} wrk -t2 -c"${CONNECTIONS:-64}" -d"${seconds}s" --latency -s "$work/pool.lua" "http://127.0.0.1:$port" -- "$work/paths.txt"
echo "server memory (RSS): $(ps -o rss= -p "$server") KiB"
