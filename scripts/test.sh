#!/usr/bin/env bash
# Builds and runs every test. Window tests use Qt's offscreen platform, so no display
# is needed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="qt.webenginecontext.info=false"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
# Qt WebEngine's sandbox cannot run as root; normal users keep it.
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

ctest --test-dir build --output-on-failure --timeout 300 "$@"
