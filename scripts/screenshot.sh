#!/usr/bin/env bash
# Redraws the README's pictures: docs/screenshot.png, the window as it opens under a
# virtual X display, and docs/map-page.png, a map page of a sample cell in Chromium with
# every address outside loopback unreachable: the map is drawn offline.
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
CELLSPOT_DB="$work/none.sqlite" build/cli/cellspot-cli serve --listen "127.0.0.1:$port" >/dev/null &
server=$!
trap 'kill $server; rm -rf "$work"' EXIT
sleep 1
address=$(CELLSPOT_MAP_BASE="http://127.0.0.1:$port" build/cli/cellspot-cli address --mnc 0 --lac 22801 --cellid 31604738)
chromium --headless ${no_sandbox:-} --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE 127.0.0.1" \
  --user-data-dir="$work/profile" --window-size=1000,600 --virtual-time-budget=5000 \
  --screenshot=docs/map-page.png "$address" 2>/dev/null
echo "wrote docs/map-page.png"
