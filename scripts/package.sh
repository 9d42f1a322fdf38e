#!/usr/bin/env bash
# Builds the Debian package build/packages/cellspot_VERSION_ARCH.deb with CPack from the
# build tree, then checks its desktop entry, AppStream metadata and the whole package
# (lintian); fails on any error.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
# The installed units name the installed program: /usr/bin/cellspot-cli.
cmake -S . -B build -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build --parallel "$(nproc)"
rm -rf build/packages build/_CPack_Packages
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/packages/cellspot_*.deb)

staged=$(mktemp -d)
trap 'rm -rf "$staged"' EXIT
dpkg-deb -x "$deb" "$staged"
desktop-file-validate "$staged/usr/share/applications/net.cellspot.CellSpot.desktop"
appstreamcli validate --no-net --explain "$staged/usr/share/metainfo/net.cellspot.CellSpot.metainfo.xml"
lintian --fail-on error --suppress-tags-from-file packaging/lintian-accepted "$deb"
echo "$deb ($(du -h "$deb" | cut -f1))"
