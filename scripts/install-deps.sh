#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libsqlite3-dev sqlite3 zlib1g-dev nlohmann-json3-dev libcpp-httplib-dev libjs-leaflet libjs-leaflet.markercluster
  qt6-base-dev qt6-webengine-dev
  xvfb xauth fonts-wqy-microhei chromium wrk hyperfine curl
  clang libclang-rt-14-dev time gdal-bin libboost-dev nginx-light locales
  mobile-broadband-provider-info iso-codes libkainjow-mustache-dev qt6-translations-l10n
  nodejs chromium-driver x11-utils libcurl4-openssl-dev libssl-dev openssl python3
  scdoc lintian mmdebstrap desktop-file-utils fakeroot bash-completion appstream
  ccache libprotozero-dev
)
# Debian's nodejs comes without npm; other builds of Node.js bring their own.
if ! command -v npm >/dev/null; then
  packages+=(npm)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run this script as root, or install them with apt-get." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
