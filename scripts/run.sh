#!/usr/bin/env bash
# Builds and starts the desktop window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

# Qt WebEngine's sandbox cannot run as root; normal users keep it.
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
if [[ -x build/ui/cellspot ]]; then
  exec build/ui/cellspot "$@"
fi
exec build/cli/cellspot-cli --help
