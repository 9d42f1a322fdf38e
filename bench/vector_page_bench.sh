#!/usr/bin/env bash
# The map page over a vector map package at the window's 820 x 460, in headless Chromium:
# from navigation until the package's tiles in view are drawn, median of RUNS (10), beside
# the anchor measured the same way in the same run, alternating: the same page on the
# built-in basemap alone, until that is drawn. A second cell nearby with a smaller circle
# opens one zoom closer. The package is a made-up city around the
# sample cell (bench/vector_package.py); the service is `cellspot-cli serve` with
# CELLSPOT_TILES=mbtiles:PATH. Each run is a new browser (cold), then the page again in it
# (warm, as the window opens page after page).
#   usage: bench/vector_page_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
cli=build/cli/cellspot-cli
if [[ ! -x $cli ]]; then
  echo "build first: scripts/build.sh" >&2
  exit 1
fi

source bench/scratch.sh

python3 bench/vector_package.py 120.14554 30.29159 "$work/city.mbtiles"
vector_port=18471 plain_port=18472 driver_port=18473
CELLSPOT_DB="$work/none.sqlite" CELLSPOT_TILES="mbtiles:$work/city.mbtiles" \
  $cli serve --listen "127.0.0.1:$vector_port" >"$work/vector.log" 2>&1 &
pids+=($!)
CELLSPOT_DB="$work/none.sqlite" $cli serve --listen "127.0.0.1:$plain_port" >"$work/plain.log" 2>&1 &
pids+=($!)
chromedriver --port="$driver_port" --log-level=OFF >/dev/null 2>&1 &
pids+=($!)
for port in $vector_port $plain_port $driver_port; do
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.1
  done
done

# The sample cell with a 1200 m circle opens at zoom 14 (the package's zoom 13, buildings
# and all); its neighbour with a 500 m circle at zoom 15.
address() {
  CELLSPOT_MAP_BASE="http://127.0.0.1:$1" $cli address --mnc 0 --lac 22801 --cellid "$2"
}
echo "package: $(du -h "$work/city.mbtiles" | cut -f1), zooms 10-15; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 bench/vector_page_bench.py "$driver_port" "$runs" \
  "basemap=$(address $plain_port 31604738)=basemap" \
  "vector=$(address $vector_port 31604738)=package" \
  "vector-500m=$(address $vector_port 31604737)=package"
