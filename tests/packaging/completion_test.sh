#!/usr/bin/env bash
# What tab completion offers for cellspot-cli, case by case.
set -uo pipefail
source /usr/share/bash-completion/bash_completion
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/cells.csv" "$work/other.json"

failed=0
# expect "WORDS..." "EXPECTED": completes the last word of WORDS.
expect() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$1"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _cellspot_cli cellspot-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
  local got="${COMPREPLY[*]}"
  if [[ "$got" != "$2" ]]; then
    echo "FAIL: '$1' gave '$got', expected '$2'"
    failed=1
  fi
}

expect "cellspot-cli up" "update"
expect "cellspot-cli st" "status"
expect "cellspot-cli band --e" "--earfcn"
expect "cellspot-cli lookup --format " "csv geojson kml"
expect "cellspot-cli lookup --radio " "GSM UMTS LTE NR CDMA"
expect "cellspot-cli lookup --rad" "--radio"
expect "cellspot-cli lookup --format g" "geojson"
expect "cellspot-cli update --st" "--stall-timeout"
expect "cellspot-cli update --d" "--db --diffs"
expect "cellspot-cli status --" "--db --json --help"
expect "cellspot-cli import $work/cel" "$work/cells.csv"
expect "cellspot-cli lookup --db $work/oth" "$work/other.json"
expect "cellspot-cli lookup --mnc " ""
((failed == 0)) && echo "completion: all cases passed"
exit $failed
