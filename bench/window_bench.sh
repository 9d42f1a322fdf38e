#!/usr/bin/env bash
# Time from launch until the window is drawn: a plain Qt Widgets window (the anchor, a
# program that links Qt Widgets alone), a bare Qt WebEngine view, the CellSpot window with
# its browser loaded and made before it is shown (as it used to be) and the CellSpot window
# (linked as the program is, Qt WebEngine left to the browser module), alternating, RUNS
# times each, under one Xvfb;
# then how long Locate takes until the map page, its basemap and its place line are drawn.
# Usage: bench/window_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
bench=build/bench/cellspot_bench_window
[[ -x $bench ]] || { echo "build first: bash scripts/build.sh" >&2; exit 1; }
declare -A program=([plain]="build/bench/cellspot_bench_plain_window"
  [webview]="$bench webview" [eager]="build/bench/cellspot_bench_window_start eager"
  [cellspot]="build/bench/cellspot_bench_window_start cellspot")
source scripts/test-env.sh
display=:87
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb' EXIT
sleep 1
export DISPLAY=$display
unset QT_QPA_PLATFORM

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
declare -A times
for ((i = 0; i < runs; i++)); do
  for mode in plain webview eager cellspot; do
    start=$(date +%s%N)
    shown=$(${program[$mode]} 2>/dev/null | tail -1)
    times[$mode]+="$(( (shown - start) / 1000000 ))"$'\n'
  done
done
for mode in plain webview eager cellspot; do
  printf '%-9s median %s ms  (runs: %s)\n' "$mode" "$(printf '%s' "${times[$mode]}" | median)" \
    "$(printf '%s' "${times[$mode]}" | tr '\n' ' ')"
done
plain=$(printf '%s' "${times[plain]}" | median)
ours=$(printf '%s' "${times[cellspot]}" | median)
awk -v o="$ours" -v p="$plain" 'BEGIN { printf "CellSpot window / plain window: %.2fx (goal at most 1.5x)\n", o / p }'
"$bench" locate 10 2>/dev/null
