#!/usr/bin/env bash
# Redraws docs/screenshot.png: the window as it opens, under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh >/dev/null
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QT_LOGGING_RULES="qt.webenginecontext.info=false"
xvfb-run -a -s "-screen 0 1024x768x24" build/ui/cellspot --screenshot docs/screenshot.png "$@"
echo "wrote docs/screenshot.png"
