#!/usr/bin/env bash
# Builds and starts the desktop window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

# Qt WebEngine's sandbox cannot run as root; normal users keep it.
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext.info=false}"
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  export XDG_RUNTIME_DIR="/tmp/runtime-$(id -u)"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi
if [[ -x build/ui/cellspot ]]; then
  exec build/ui/cellspot "$@"
fi
exec build/cli/cellspot-cli --help
