#!/usr/bin/env bash
# Map tiles from a PMTiles package served by the map service, side by side with nginx
# serving the same tile bytes as static files, in the same run on the same cores. wrk asks
# for tiles spread over zooms 10 to 14 around a city (a Lua script picks each request's
# tile); ours and nginx alternate twice at each connection count. Prints requests per
# second, p99 latency, errors, and the ratios to nginx.
#   bench/tiles_bench.sh [SECONDS] [gzip|plain] [plain|gzip]
#   The first word is how the package stores its tiles (default gzip: MVT tiles stored
#   gzip-compressed, as vector packages store them); the second what wrk accepts: plain
#   (default: no Accept-Encoding, so the service unpacks gzip tiles, and nginx sends the
#   files) or gzip (Accept-Encoding: gzip, as browsers send it: the service sends gzip
#   tiles as stored, and nginx sends the same tiles' .gz files beside them, gzip_static).
# Set CELLSPOT_BUILD_LOCK to a lock file to build under flock.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
storage=${2:-gzip}
client=${3:-plain}
ours_port=18447
nginx_port=18448
source bench/scratch.sh
source bench/nginx_anchor.sh

require_tools wrk nginx python3 curl
build=(cmake --build build --target cellspot-cli pack_tiles)
if [[ -n ${CELLSPOT_BUILD_LOCK:-} ]]; then build=(flock "$CELLSPOT_BUILD_LOCK" "${build[@]}"); fi
"${build[@]}" >/dev/null

# Made-up vector tiles of realistic sizes (2 to 60 KB, compressible as MVT is) for every
# tile of zooms 10 to 14 over Hangzhou: www/tiles/Z/X/Y (and Y.gz for a gzip client), with
# the paths listed for wrk.
python3 - "$work" "$client" <<'PY'
import gzip, math, os, random, sys
work, client = sys.argv[1], sys.argv[2]
random.seed(5)
words = [bytes(random.randrange(256) for _ in range(random.randrange(2, 9))) for _ in range(600)]
def tile_of(lon, lat, z):
    n = 2 ** z
    x = int((lon + 180) / 360 * n)
    y = int((1 - math.asinh(math.tan(math.radians(lat))) / math.pi) / 2 * n)
    return x, y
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
            folder = os.path.join(work, "www", "tiles", str(z), str(x))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, str(y)), "wb") as out:
                out.write(body[:size])
            if client == "gzip":  # beside the tile once the package is made
                gz_folder = os.path.join(work, "gz", "tiles", str(z), str(x))
                os.makedirs(gz_folder, exist_ok=True)
                with open(os.path.join(gz_folder, str(y) + ".gz"), "wb") as out:
                    out.write(gzip.compress(bytes(body[:size]), compresslevel=6, mtime=0))
            paths.append("/tiles/%d/%d/%d" % (z, x, y))
with open(os.path.join(work, "paths.lua"), "w") as out:
    out.write("paths = {" + ",".join('"%s"' % p for p in paths) + "}\n")
    out.write("math.randomseed(7)\n")
    headers = '{["Accept-Encoding"] = "gzip"}' if client == "gzip" else "nil"
    out.write("request = function() return wrk.format('GET', paths[math.random(#paths)], %s) end\n" % headers)
print("%d tiles, %.1f MB" % (len(paths), sum(os.path.getsize(os.path.join(work, "www" + p)) for p in paths) / 1e6))
PY
chmod -R a+rX "$work/www"
build/bench/pack_tiles "$work/www/tiles" "$work/tiles.pmtiles" mvt "$([[ $storage == gzip ]] && echo gzip)"
if [[ $client == gzip ]]; then cp -r "$work/gz/tiles/." "$work/www/tiles/"; fi
echo "package: $(stat -c %s "$work/tiles.pmtiles") bytes ($storage), client accepts $client"

CELLSPOT_TILES="pmtiles:$work/tiles.pmtiles" CELLSPOT_DB="$work/none.sqlite" \
  XDG_DATA_HOME="$work/data" build/cli/cellspot-cli serve --listen "127.0.0.1:$ours_port" \
  >"$work/serve.log" 2>&1 &
pids+=($!)
ours_pid=$!

nginx_anchor_start "$work" "$nginx_port" \
  'location /tiles/ { default_type application/vnd.mapbox-vector-tile; gzip_static on; }'
for _ in $(seq 50); do
  curl -sf -o /dev/null "http://127.0.0.1:$ours_port/tiles/10/853/418" && break
  sleep 0.2
done

# Both send the same tiles for a sample, in the encoding the client accepts.
accept=()
if [[ $client == gzip ]]; then accept=(-H 'Accept-Encoding: gzip'); fi
sample=$(grep -o '/tiles/[0-9/]*' "$work/paths.lua" | awk 'NR % 97 == 1')
for path in $sample; do
  for port in "$ours_port" "$nginx_port"; do
    curl -sf "${accept[@]}" -D "$work/head.txt" -o "$work/body" "http://127.0.0.1:$port$path"
    if [[ $client == gzip ]]; then
      grep -qi '^Content-Encoding: gzip' "$work/head.txt" ||
        { echo "port $port sent $path without gzip" >&2; exit 1; }
      gunzip -c <"$work/body" >"$work/plain" && mv "$work/plain" "$work/body"
    fi
    cmp -s "$work/body" "$work/www$path" ||
      { echo "port $port's $path differs from the file" >&2; exit 1; }
  done
done

# Every tile asked for once from both before measuring (the service keeps tiles it sent,
# nginx has them in the page cache): the figures are of a warm service.
grep -o '/tiles/[0-9/]*' "$work/paths.lua" | while read -r path; do
  curl -sf "${accept[@]}" -o /dev/null "http://127.0.0.1:$ours_port$path"
  curl -sf "${accept[@]}" -o /dev/null "http://127.0.0.1:$nginx_port$path"
done

measure() {
  anchor_measure "$1" "$seconds" "$2" -s "$work/paths.lua"
}

echo "service memory before: $(($(ps -o rss= -p "$ours_pid") / 1024)) MiB"
for connections in 64 256; do
  for round in 1 2; do
    read -r nginx_rps nginx_p99 nginx_errors < <(measure "$connections" "http://127.0.0.1:$nginx_port")
    read -r ours_rps ours_p99 ours_errors < <(measure "$connections" "http://127.0.0.1:$ours_port")
    awk -v c="$connections" -v r="$round" -v nr="$nginx_rps" -v np="$nginx_p99" -v ne="$nginx_errors" \
      -v or="$ours_rps" -v op="$ours_p99" -v oe="$ours_errors" 'BEGIN {
        printf "%d connections, round %d: nginx %.0f req/s p99 %.2f ms (%d errors); ours %.0f req/s p99 %.2f ms (%d errors): throughput %.2fx nginx (goal >= 0.8), p99 %.2fx (goal <= 2)\n",
          c, r, nr, np, ne, or, op, oe, or / nr, op / np }'
  done
  echo "service memory after $connections connections: $(($(ps -o rss= -p "$ours_pid") / 1024)) MiB"
done
