#!/usr/bin/env bash
# Download-and-import of a per-country file served from loopback: `cellspot-cli update`
# against `curl` of the same address followed by `cellspot-cli import` of the file, in
# one run, alternating; medians, their ratio and peak memory.
#   bench/update_bench.sh [ROWS]     (default 1000000)
#   RUNS=N   runs of each side (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
rows="${1:-1000000}"
runs="${RUNS:-3}"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/cellspot-update-bench.XXXXXX")
server=""
trap '[[ -n "$server" ]] && kill "$server"; rm -rf "$work"' EXIT

bash scripts/build.sh >/dev/null

# Seconds and peak resident kilobytes of a command and its children, as "SECONDS KB".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    cat "$work/stderr.txt" >&2
    return 1
  }
  cat "$work/time.txt"
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

mkdir -p "$work/serve" "$work/cache"
build/bench/generate_dump "$rows" "$work/dump.csv"
gzip -c "$work/dump.csv" >"$work/serve/460.csv.gz"
rm "$work/dump.csv"
token="bench-token"
python3 tests/update/fake_download_service.py "$work/serve" "$token" "$work/log" >"$work/port" &
server=$!
for _ in $(seq 50); do [[ -s "$work/port" ]] && break; sleep 0.1; done
source_address="http://127.0.0.1:$(cat "$work/port")/ok/ocid/downloads"
address="$source_address?token=$token&type=mcc&file=460.csv.gz"
echo "== $rows rows, $(du -m "$work/serve/460.csv.gz" | cut -f1) MB gzip, served from loopback, $runs run(s) each"

export CELLSPOT_OPENCELLID_TOKEN="$token" XDG_CACHE_HOME="$work/cache"
anchor_times=()
ours_times=()
anchor_peak=0
ours_peak=0
for ((run = 1; run <= runs; run++)); do
  rm -f "$work"/anchor.sqlite* "$work/460.csv.gz"
  read -r seconds kb < <(measure bash -c "curl -sSf -o '$work/460.csv.gz' '$address' &&
    build/cli/cellspot-cli import --mcc 460 --db '$work/anchor.sqlite' '$work/460.csv.gz'")
  anchor_times+=("$seconds")
  ((kb > anchor_peak)) && anchor_peak=$kb
  rm -f "$work"/ours.sqlite*
  read -r seconds kb < <(measure build/cli/cellspot-cli update --mcc 460 --db "$work/ours.sqlite" \
    --source "$source_address")
  ours_times+=("$seconds")
  ((kb > ours_peak)) && ours_peak=$kb
  echo "  run $run: curl + import ${anchor_times[-1]} s, update $seconds s"
done
anchor=$(median "${anchor_times[@]}")
ours=$(median "${ours_times[@]}")
echo "median: curl + import $anchor s (peak $((anchor_peak / 1024)) MiB), update $ours s (peak $((ours_peak / 1024)) MiB)"
awk -v a="$anchor" -v o="$ours" 'BEGIN { printf "update / (curl + import) = %.3f (goal at most 1.1)\n", o / a }'
