#!/usr/bin/env bash
# Run inside the test root with the package installed: the sample cell with its place
# line, then the map service and one map page.
set -euo pipefail
lookup=$(cellspot-cli lookup --mnc 0 --lac 4321 --cellid 12345 2>/dev/null)
echo "$lookup"
grep -q "place 浙江省 杭州市" <<<"$lookup"
man -w cellspot-cli >/dev/null 2>&1 || test -f /usr/share/man/man1/cellspot-cli.1.gz

export CELLSPOT_MAP_BASE=http://127.0.0.1:18437
cellspot-cli serve --listen 127.0.0.1:18437 >/tmp/serve.log 2>&1 &
service=$!
trap 'kill $service' EXIT
for _ in $(seq 50); do
  curl -sf http://127.0.0.1:18437/health >/dev/null && break
  sleep 0.2
done
address=$(cellspot-cli address --mnc 0 --lac 4321 --cellid 12345)
page=$(curl -sf "$address")
grep -q "<h1>基站位置</h1>" <<<"$page"
grep -q "位置：浙江省 杭州市" <<<"$page"
curl -sf http://127.0.0.1:18437/basemap/countries.json >/dev/null
curl -sf http://127.0.0.1:18437/assets/leaflet/leaflet.js >/dev/null
echo "installed: lookup, serve and a map page work"
