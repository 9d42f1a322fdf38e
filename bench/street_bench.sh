#!/usr/bin/env bash
# Street names on a made-up city with thousands of named roads (bench/street_city.py, made
# with ogr2ogr as bench/vector_package.py makes its packages):
#  1. the road named for 1 000 random points against the true nearest named road computed
#     in Python from the shapes the package was made from;
#  2. a batch lookup of 100 000 cells in the city with street names (CELLSPOT_TILES names
#     the package) against the same batch without (no vector map), same run, alternating.
#   RUNS=N      batch runs of each side (default 3)
#   NO_BUILD=1  use build/ as it is (cellspot-cli and street_names built)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
work=$(mktemp -d "${TMPDIR:-/var/tmp}/cellspot-street-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

[[ -n "${NO_BUILD:-}" ]] ||
  cmake --build build --parallel "$(nproc)" --target cellspot-cli street_names >/dev/null

python3 bench/street_city.py make 120.15 30.27 "$work"
build/bench/street_names "$work/city.mbtiles" <"$work/points.txt" >"$work/answers.txt"
python3 bench/street_city.py compare "$work/truth.txt" "$work/answers.txt" 2>"$work/differs.txt"
head -5 "$work/differs.txt"

# No fetched regions, no package: the anchor; the same with the package named.
export XDG_DATA_HOME="$work/data"
unset CELLSPOT_TILES
build/cli/cellspot-cli import --db "$work/cells.sqlite" "$work/cells.csv" >/dev/null 2>&1
seconds() {
  /usr/bin/time -f "%e" -o "$work/time.txt" "$@" >"$work/out.csv" 2>/dev/null
  cat "$work/time.txt"
}
without=()
with=()
for ((run = 0; run < runs; ++run)); do
  without+=("$(seconds build/cli/cellspot-cli lookup --db "$work/cells.sqlite" --batch "$work/batch.csv")")
  with+=("$(CELLSPOT_TILES="mbtiles:$work/city.mbtiles" seconds \
    build/cli/cellspot-cli lookup --db "$work/cells.sqlite" --batch "$work/batch.csv")")
done
named=$(awk -F, 'NR > 1 && $16 != "" { n++ } END { print n + 0 }' "$work/out.csv")
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
m0=$(median "${without[@]}")
m1=$(median "${with[@]}")
echo "batch of 100000 cells: without street names ${without[*]} s (median $m0)," \
  "with ${with[*]} s (median $m1); ratio $(awk -v a="$m1" -v b="$m0" 'BEGIN { printf "%.2f", a / b }');" \
  "$named rows name a street; load $(cut -d' ' -f1-3 /proc/loadavg)"
