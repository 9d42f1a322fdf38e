#!/usr/bin/env bash
# Redraws the README's pictures: docs/screenshot.png, the window as it opens under a
# virtual X display, and a map page of a sample cell in Chromium with every address
# outside loopback unreachable (the map is drawn offline): docs/map-page.png in a full
# browser, docs/map-page-window.png at the window's 820 x 460, and docs/map-page-vector.png
# at 820 x 460 over a vector map package (a made-up city, bench/vector_package.py).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh >/dev/null
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  no_sandbox=--no-sandbox
fi
export QT_LOGGING_RULES="qt.webenginecontext.info=false"
xvfb-run -a -s "-screen 0 1024x768x24" build/ui/cellspot --screenshot docs/screenshot.png
echo "wrote docs/screenshot.png"

work=$(mktemp -d)
port=18438
vector_port=18439
python3 bench/vector_package.py 120.14554 30.29159 "$work/city.mbtiles"
CELLSPOT_DB="$work/none.sqlite" build/cli/cellspot-cli serve --listen "127.0.0.1:$port" >/dev/null &
server=$!
CELLSPOT_DB="$work/none.sqlite" CELLSPOT_TILES="mbtiles:$work/city.mbtiles" \
  build/cli/cellspot-cli serve --listen "127.0.0.1:$vector_port" >/dev/null &
vector_server=$!
trap 'kill $server $vector_server; rm -rf "$work"' EXIT
sleep 1
address_of() {
  CELLSPOT_MAP_BASE="http://127.0.0.1:$1" build/cli/cellspot-cli address --mnc 0 --lac 22801 --cellid 31604738
}
address=$(address_of $port)
draw() {
  chromium --headless ${no_sandbox:-} --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE 127.0.0.1" \
    --user-data-dir="$work/profile" --window-size="$1" --virtual-time-budget=5000 \
    --screenshot="$2" "${3:-$address}" 2>/dev/null
  echo "wrote $2"
}
draw 1100,650 docs/map-page.png
draw 820,460 docs/map-page-window.png
draw 820,460 docs/map-page-vector.png "$(address_of $vector_port)"
