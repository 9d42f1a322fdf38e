#!/usr/bin/env bash
# `cellspot-cli map get` of a city from a planet-shaped archive served by nginx on loopback,
# against `curl` fetching the very byte ranges map get asked for (read from nginx's log of
# the same run) to /dev/null, and again into files synced to disk as map get's file is,
# alternating; medians of time, and bytes and requests against the file made. Peak memory
# (resident set, /usr/bin/time -v) of map get against the size of the file it writes: a
# writer that streams tiles to the file stays far below the file's size.
# Goals: bytes on the wire <= 1.3 x the region file, <= 50 requests, time <= 1.5 x curl.
#   bench/map_get_bench.sh
#   RUNS=N   runs of each side (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${RUNS:-3}"
cli="${CLI:-build/cli/cellspot-cli}"  # CLI=PATH measures another build of it
work=$(mktemp -d "${TMPDIR:-/var/tmp}/cellspot-map-bench.XXXXXX")
chmod 755 "$work"
nginx_pid=""
trap '[[ -n "$nginx_pid" ]] && kill "$nginx_pid"; rm -rf "$work"' EXIT

for program in "$cli" build/bench/map_source /usr/bin/time; do
  [[ -x "$program" ]] || { echo "build $program first (cmake --build build)" >&2; exit 1; }
done

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
now() { date +%s.%N; }

mkdir -p "$work/serve" "$work/data" "$work/nginx"
build/bench/map_source "$work/serve/planet.pmtiles"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
error_log $work/nginx/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
  log_format ranges '\$http_range \$status \$body_bytes_sent';
  access_log $work/nginx/access.log ranges;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$port;
    root $work/serve;
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -g 'daemon off; user root;' &
nginx_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
address="http://127.0.0.1:$port/planet.pmtiles"
bbox="${BBOX:-120.05,30.10,120.45,30.45}"  # BBOX=W,S,E,N for another region
echo "== map get --bbox $bbox (z0-15) of a $(du -m "$work/serve/planet.pmtiles" | cut -f1) MB archive from nginx on loopback, $runs run(s) each"

export XDG_DATA_HOME="$work/data"
ours_times=()
curl_times=()
kept_times=()
peaks=()
for ((run = 1; run <= runs; run++)); do
  : >"$work/nginx/access.log"
  start=$(now)
  /usr/bin/time -v -o "$work/time.txt" \
    "$cli" map get --bbox "$bbox" --from "$address" --name city --yes >"$work/out.txt"
  ours=$(echo "$(now) - $start" | bc)
  ours_times+=("$ours")
  peaks+=("$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")")
  sleep 0.2  # nginx writes its log line after the answer
  cp "$work/nginx/access.log" "$work/ranges.log"
  # The same ranges, one curl over one connection.
  awk -v url="$address" '{ sub(/^bytes=/, "", $1); if (NR > 1) print "next";
      printf "url = \"%s\"\nrange = \"%s\"\noutput = \"/dev/null\"\n", url, $1 }' \
    "$work/ranges.log" >"$work/curl.conf"
  start=$(now)
  curl -sSf -K "$work/curl.conf"
  anchor=$(echo "$(now) - $start" | bc)
  curl_times+=("$anchor")
  # The same, kept on disk as map get keeps its file: each range to a file, synced.
  rm -rf "$work/ranges" && mkdir "$work/ranges"
  awk -v url="$address" -v dir="$work/ranges" '{ sub(/^bytes=/, "", $1); if (NR > 1) print "next";
      printf "url = \"%s\"\nrange = \"%s\"\noutput = \"%s/%d\"\n", url, $1, dir, NR }' \
    "$work/ranges.log" >"$work/curl-files.conf"
  start=$(now)
  curl -sSf -K "$work/curl-files.conf" && sync "$work/ranges"/*
  kept=$(echo "$(now) - $start" | bc)
  kept_times+=("$kept")
  echo "  run $run: map get $ours s (peak ${peaks[-1]} KiB resident), curl of the same ranges $anchor s, to synced files $kept s"
done
requests=$(wc -l <"$work/ranges.log")
wire=$(awk '{ s += $3 } END { print s }' "$work/ranges.log")
file=$(stat -c %s "$work/data/cellspot/maps/city.pmtiles")
cat "$work/out.txt"
ours=$(median "${ours_times[@]}")
anchor=$(median "${curl_times[@]}")
echo "requests:            $requests (goal <= 50)"
echo "bytes on the wire:   $wire for a file of $file: $(echo "scale=3; $wire / $file" | bc) x (goal <= 1.3)"
kept=$(median "${kept_times[@]}")
echo "time, median:        map get $ours s, curl $anchor s: $(echo "scale=2; $ours / $anchor" | bc) x (goal <= 1.5)"
echo "                     curl to synced files $kept s: $(echo "scale=2; $ours / $kept" | bc) x"
peak=$(median "${peaks[@]}")
echo "peak memory, median: map get $peak KiB resident for a file of $((file / 1024)) KiB: $(echo "scale=3; $peak * 1024 / $file" | bc) x the file"
echo "  map get: ${ours_times[*]}"
echo "  curl:    ${curl_times[*]}"
echo "  curl to synced files: ${kept_times[*]}"
