#!/usr/bin/env bash
# Installs the daily update (build/systemd/cellspot-update.{service,timer}) as systemd
# user units, where systemd runs for this user; the timer is enabled once an OpenCellID
# token file exists. Does nothing elsewhere (as root, in CI, in containers).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -eq 0 ]] || ! command -v systemctl >/dev/null ||
  ! systemctl --user show-environment >/dev/null 2>&1; then
  exit 0
fi
config_home="${XDG_CONFIG_HOME:-$HOME/.config}"
unit_folder="$config_home/systemd/user"
mkdir -p "$unit_folder"
cp build/systemd/cellspot-update.service build/systemd/cellspot-update.timer "$unit_folder/"
systemctl --user daemon-reload
token_file="$config_home/cellspot/opencellid-token"
if [[ -f "$token_file" ]]; then
  systemctl --user enable --now cellspot-update.timer >/dev/null 2>&1
else
  echo "The daily update is installed; once your token is in $token_file (chmod 600), run:"
  echo "  systemctl --user enable --now cellspot-update.timer"
fi
