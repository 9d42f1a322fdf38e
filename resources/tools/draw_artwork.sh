#!/usr/bin/env bash
# Redraws resources/placeholder_map.jpg and the icons from tools/draw_artwork.cpp.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build.sh >/dev/null
QT_QPA_PLATFORM=offscreen build/resources/draw_artwork resources
