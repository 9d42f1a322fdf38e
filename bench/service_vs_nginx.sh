#!/usr/bin/env bash
# The map service's three hot answers beside nginx (2 workers) sending the same bytes as
# static files, in one run on the same cores: a map page, an /api/cell JSON answer, and
# vector tiles stored gzipped, asked for as a browser does (Accept-Encoding: gzip; nginx
# sends the tiles' .gz files, gzip_static). wrk with 2 threads at 64 and 256 connections,
# nginx and ours alternating twice. Prints a table of requests per second, p99 latency and
# the ratios to nginx; a run with socket errors or answers other than 2xx fails.
#   bench/service_vs_nginx.sh [SECONDS] [ROWS]    (defaults 5 and 200000)
# Set CELLSPOT_BUILD_LOCK to a lock file to build under flock.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
rows=${2:-200000}
ours_port=18457
nginx_port=18458
source bench/scratch.sh
source bench/nginx_anchor.sh

require_tools wrk nginx python3 curl
build=(cmake --build build --target cellspot-cli generate_dump pack_tiles)
if [[ -n ${CELLSPOT_BUILD_LOCK:-} ]]; then build=(flock "$CELLSPOT_BUILD_LOCK" "${build[@]}"); fi
"${build[@]}" >/dev/null

# The database: a dump in random order, imported.
build/bench/generate_dump "$rows" "$work/dump.csv" >/dev/null
build/cli/cellspot-cli import --db "$work/cells.sqlite" "$work/dump.csv" >/dev/null

# Made-up vector tiles of realistic sizes (2 to 60 KB, compressible as MVT is) for every
# tile of zooms 10 to 14 over Hangzhou, packed gzipped, and their paths for wrk's script.
python3 - "$work" <<'PY'
import math, os, random, sys
work = sys.argv[1]
random.seed(5)
words = [bytes(random.randrange(256) for _ in range(random.randrange(2, 9))) for _ in range(600)]
def tile_of(lon, lat, z):
    n = 2 ** z
    return int((lon + 180) / 360 * n), int((1 - math.asinh(math.tan(math.radians(lat))) / math.pi) / 2 * n)
paths = []
for z in range(10, 15):
    x0, y1 = tile_of(119.9, 30.1, z)
    x1, y0 = tile_of(120.4, 30.45, z)
    for x in range(x0, x1 + 1):
        for y in range(y0, y1 + 1):
            size = int(min(60000, max(2000, random.lognormvariate(9.3, 0.7))))
            body = bytearray()
            while len(body) < size:
                body += random.choice(words)
            os.makedirs(os.path.join(work, "plain", "tiles", str(z), str(x)), exist_ok=True)
            with open(os.path.join(work, "plain", "tiles", str(z), str(x), str(y)), "wb") as out:
                out.write(body[:size])
            paths.append("/tiles/%d/%d/%d" % (z, x, y))
with open(os.path.join(work, "tiles.lua"), "w") as out:
    out.write("paths = {" + ",".join('"%s"' % p for p in paths) + "}\n")
    out.write("math.randomseed(7)\n")
    out.write("request = function() return wrk.format('GET', paths[math.random(#paths)], "
              "{[\"Accept-Encoding\"] = \"gzip\"}) end\n")
with open(os.path.join(work, "tiles.txt"), "w") as out:
    out.write("\n".join(paths) + "\n")
PY
build/bench/pack_tiles "$work/plain/tiles" "$work/tiles.pmtiles" mvt gzip >/dev/null

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export CELLSPOT_DB="$work/cells.sqlite" CELLSPOT_MAP_BASE="http://127.0.0.1:$ours_port"
CELLSPOT_TILES="pmtiles:$work/tiles.pmtiles" build/cli/cellspot-cli serve \
  --listen "127.0.0.1:$ours_port" >"$work/serve.log" 2>&1 &
pids+=($!)
ours_pid=$!

nginx_anchor_start "$work" "$nginx_port" \
  'location = /page.html { default_type text/html; }' \
  'location = /cell.json { default_type application/json; }' \
  'location /tiles/ { default_type application/vnd.mapbox-vector-tile; gzip_static on; }'
for _ in $(seq 50); do
  curl -sf -o /dev/null "http://127.0.0.1:$ours_port/help" && break
  sleep 0.2
done

# A known cell (the dump's first row): its map page and its /api/cell answer, whose bytes
# nginx sends.
read -r net area id < <(awk -F, 'NR == 2 { print $3, $4, $5 }' "$work/dump.csv")
page=$(build/cli/cellspot-cli address --mnc "$net" --lac "$area" --cellid "$id" | sed "s|^http://127.0.0.1:$ours_port||")
api="/api/cell?mnc=$net&lac=$area&cellid=$id"
mkdir -p "$work/www"
fetch() {
  local status
  status=$(curl -s -o "$work/www/$2" -w '%{http_code}' "http://127.0.0.1:$ours_port$1")
  [[ $status == 200 ]] || { echo "$1 answered $status" >&2; exit 1; }
}
fetch "$page" page.html
fetch "$api" cell.json

# nginx's .gz files are the service's gzip answers, so both send the same bytes; every tile
# is asked for once from both, so the figures are of a warm service (and nginx has them in
# the page cache).
# One process over one kept-alive connection to each side: a curl for each of 666 tiles took
# most of a minute of the run.
python3 - "$work" "$ours_port" "$nginx_port" <<'PY'
import gzip, http.client, os, sys
work, ours, theirs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
paths = open(os.path.join(work, "tiles.txt")).read().split()
def fetch(connection, path):
    connection.request("GET", path, headers={"Accept-Encoding": "gzip"})
    answer = connection.getresponse()
    body = answer.read()
    if answer.status != 200:
        sys.exit("%s answered %d on port %d" % (path, answer.status, connection.port))
    return answer.getheader("Content-Encoding", ""), body
service = http.client.HTTPConnection("127.0.0.1", ours)
for path in paths:
    coding, body = fetch(service, path)
    if coding != "gzip":
        sys.exit(path + " came without gzip")
    if gzip.decompress(body) != open(work + "/plain" + path, "rb").read():
        sys.exit(path + " differs")
    os.makedirs(os.path.dirname(work + "/www" + path), exist_ok=True)
    with open(work + "/www" + path + ".gz", "wb") as out:
        out.write(body)
    os.chmod(work + "/www" + path + ".gz", 0o644)
anchor = http.client.HTTPConnection("127.0.0.1", theirs)
for path in paths:
    if fetch(anchor, path)[1] != open(work + "/www" + path + ".gz", "rb").read():
        sys.exit("nginx's " + path + " differs")
PY
chmod -R a+rX "$work/www"

measure() {
  anchor_measure "$1" "$seconds" "${@:2}"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; $seconds s a run"
echo "| what | connections | nginx req/s | ours req/s | ratio (rounds) | nginx p99 ms | ours p99 ms | p99 ratio |"
echo "|---|---|---|---|---|---|---|---|"
failed=0
for case in page api tile; do
  case $case in
    page) what="map page" ours=("$page") theirs=(/page.html) ;;
    api) what="/api/cell JSON" ours=("$api") theirs=(/cell.json) ;;
    tile) what="vector tile (gzip, as stored)" ours=(/ -s "$work/tiles.lua") theirs=(/ -s "$work/tiles.lua") ;;
  esac
  for connections in 64 256; do
    rows_out=()
    for round in 1 2; do
      read -r nr np ne < <(measure "$connections" "http://127.0.0.1:$nginx_port${theirs[0]}" "${theirs[@]:1}")
      read -r or op oe < <(measure "$connections" "http://127.0.0.1:$ours_port${ours[0]}" "${ours[@]:1}")
      rows_out+=("$nr $np $ne $or $op $oe")
      if ((ne + oe > 0)); then
        echo "$what, $connections connections, round $round: errors (nginx $ne, ours $oe)" >&2
        failed=1
      fi
    done
    printf '%s\n' "${rows_out[@]}" | awk -v what="$what" -v c="$connections" '
      { nr[NR] = $1; np[NR] = $2; or[NR] = $4; op[NR] = $5 }
      END {
        n = (nr[1] + nr[2]) / 2; o = (or[1] + or[2]) / 2
        pn = np[1] > np[2] ? np[1] : np[2]; po = op[1] > op[2] ? op[1] : op[2]
        printf "| %s | %d | %.0f | %.0f | %.2fx (%.2f, %.2f) | %.2f | %.2f | %.2fx |\n",
          what, c, n, o, o / n, or[1] / nr[1], or[2] / nr[2], pn, po, po / pn }'
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg); service memory $(($(ps -o rss= -p "$ours_pid") / 1024)) MiB"
echo "goals: ratio >= 0.90 at 64 and 256 connections; p99 <= 1.5x nginx's or under 5 ms"
exit "$failed"
