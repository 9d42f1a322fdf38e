#!/usr/bin/env bash
# The systemd user units: sandboxed (systemd-analyze's exposure at most 4.0 of 10), and
# the daily update waits for the network in a way a user manager can.
#   units_test.sh UNIT.in...
set -uo pipefail
failed=0
fail() {
  echo "FAIL: $1"
  failed=1
}
command -v systemd-analyze >/dev/null || {
  echo "systemd-analyze is missing: skipped"
  exit 0
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
for template in "$@"; do
  unit="$work/$(basename "$template" .in)"
  sed 's#@CELLSPOT_CLI_PATH@#/usr/bin/cellspot-cli#' "$template" >"$unit"
  report=$(XDG_RUNTIME_DIR="$work/runtime" systemd-analyze security --user --offline=yes "$unit" 2>&1)
  exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")
  if [[ -z "$exposure" ]]; then
    fail "$(basename "$unit"): no exposure figure: $report"
  elif ! awk -v e="$exposure" 'BEGIN { exit !(e <= 4.0) }'; then
    fail "$(basename "$unit"): exposure $exposure is over 4.0"
  else
    echo "$(basename "$unit"): exposure $exposure"
  fi
  # A user manager never reaches network-online.target: a unit waiting for it never runs.
  grep -Eq '^(Wants|Requires|After)=.*network-online\.target' "$unit" && fail "$(basename "$unit") waits for network-online.target"
done
exit $failed
