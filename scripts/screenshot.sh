#!/usr/bin/env bash
# Redraws the README's pictures: docs/screenshot.png, the window as it opens under a
# virtual X display, and a map page of a sample cell in Chromium with every address
# outside loopback unreachable (the map is drawn offline): docs/map-page.png in a full
# browser, docs/map-page-window.png at the window's 820 x 460.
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
draw() {
  chromium --headless ${no_sandbox:-} --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE 127.0.0.1" \
    --user-data-dir="$work/profile" --window-size="$1" --virtual-time-budget=5000 \
    --screenshot="$2" "$address" 2>/dev/null
  echo "wrote $2"
}
draw 1100,650 docs/map-page.png
draw 820,460 docs/map-page-window.png
