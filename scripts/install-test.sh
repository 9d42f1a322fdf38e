#!/usr/bin/env bash
# Installs the package into a clean Debian 12 root (mmdebstrap, from the Debian mirror this
# machine uses) with apt-get, runs a lookup of the sample cell with its place line, the
# map service and a map page there, removes the package, and fails if anything is left
# under /usr/share/cellspot. Run as root, after scripts/package.sh.
#   scripts/install-test.sh [PACKAGE.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
deb="${1:-$(ls build/packages/cellspot_*.deb)}"
name=$(basename "$deb")

# The mirror this machine's apt uses for Debian itself.
mirror=$(grep -rhoE '^(URIs:|deb) +[a-z]+://[^ ]+/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null |
  awk '{ print $2 }' | head -1 || true)
[[ -n "$mirror" ]] || { echo "no Debian mirror found in the apt sources" >&2; exit 1; }

root=$(mktemp -d "${TMPDIR:-/var/tmp}/cellspot-install-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
start=$(date +%s)
mmdebstrap --quiet --variant=apt --include=curl,ca-certificates,man-db \
  --customize-hook="copy-in '$deb' /tmp" \
  --customize-hook="copy-in tests/packaging/installed_checks.sh /tmp" \
  --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /tmp/'"$name"' >/dev/null' \
  --customize-hook='chroot "$1" bash /tmp/installed_checks.sh' \
  --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q cellspot >/dev/null' \
  --customize-hook='test ! -e "$1/usr/share/cellspot" || { echo "left behind:"; find "$1/usr/share/cellspot"; exit 1; }' \
  --customize-hook='test ! -e "$1/usr/bin/cellspot-cli"' \
  bookworm "$root/root" "deb $mirror bookworm main"
echo "install test passed in $(($(date +%s) - start)) s"
