#!/usr/bin/env bash
# Import speed on random-order dumps against the sqlite3 shell's .import of the same file
# into the same kind of table (the dump's columns, WITHOUT ROWID, same key), at several
# sizes, and against our own read-and-parse pass over the file (the floor: an import
# cannot beat it); where an import's time goes (read+parse, sort, write, areas, index);
# then a re-import of the same file, a newer dump over the old one, peak memory, size on
# disk (with the position index), lookups, and map pages with their neighbours. The load
# average is printed with each size: the cores may be shared.
#   bench/import_bench.sh [ROWS ...]     (default: 1000000 5000000 20000000)
#   RUNS=N   runs of each side per size, alternating anchor and ours (default 3; 1 at 20 M+)
#   NO_BUILD=1   use build/ as it is (cellspot-cli, generate_dump, import_phases and the
#                lookup and page benchmarks built)
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
((${#sizes[@]} > 0)) || sizes=(1000000 5000000 20000000)
work=$(mktemp -d "${TMPDIR:-/var/tmp}/cellspot-import-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

[[ -n "${NO_BUILD:-}" ]] || bash scripts/build.sh >/dev/null

# Seconds and peak resident kilobytes of a command, as "SECONDS KB".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    cat "$work/stderr.txt" >&2
    return 1
  }
  cat "$work/time.txt"
}

anchor_sql() {
  cat <<SQL
CREATE TABLE cells (radio TEXT, mcc INTEGER, net INTEGER, area INTEGER, cell INTEGER,
  unit INTEGER, lon REAL, lat REAL, range INTEGER, samples INTEGER, changeable INTEGER,
  created INTEGER, updated INTEGER, averageSignal INTEGER,
  PRIMARY KEY (mcc, net, area, cell, radio)) WITHOUT ROWID;
.mode csv
.import --skip 1 $1 cells
SQL
}

summary=()
base_rate=""
for rows in "${sizes[@]}"; do
  runs=${RUNS:-$((rows >= 20000000 ? 1 : 3))}
  dump="$work/dump-$rows.csv"
  newer="$work/newer-$rows.csv"
  build/bench/generate_dump "$rows" "$dump"
  build/bench/generate_dump "$rows" "$newer" 1
  anchor_sql "$dump" >"$work/anchor.sql"
  echo "== $rows rows, $(du -m "$dump" | cut -f1) MB, random key order, $runs run(s) each"
  echo "  load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  ours_times=()
  anchor_times=()
  parse_times=()
  peak=0
  for ((run = 1; run <= runs; run++)); do
    rm -f "$work"/anchor.sqlite*
    read -r seconds _ < <(measure sqlite3 "$work/anchor.sqlite" <"$work/anchor.sql")
    anchor_times+=("$seconds")
    rm -f "$work"/ours.sqlite*
    read -r seconds kb < <(measure build/cli/cellspot-cli import --db "$work/ours.sqlite" "$dump")
    ours_times+=("$seconds")
    ((kb > peak)) && peak=$kb
    read -r parse _ < <(measure build/bench/import_phases parse "$dump")
    parse_times+=("$parse")
    echo "  run $run: sqlite3 .import ${anchor_times[-1]} s, cellspot-cli import $seconds s (peak $((kb / 1024)) MiB), read+parse $parse s"
  done
  rm -f "$work"/ours.sqlite*
  echo "  phases: $(build/bench/import_phases import "$work/ours.sqlite" "$dump")"
  rm -f "$work"/anchor.sqlite*
  read -r again again_kb < <(measure build/cli/cellspot-cli import --db "$work/ours.sqlite" "$dump")
  read -r update update_kb < <(measure build/cli/cellspot-cli import --db "$work/ours.sqlite" "$newer")
  echo "  re-import of the same file: $again s (peak $((again_kb / 1024)) MiB); newer dump over it: $update s (peak $((update_kb / 1024)) MiB)"
  sqlite3 "$work/ours.sqlite" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
  size=$(stat -c %s "$work/ours.sqlite")
  ours_median=$(printf '%s\n' "${ours_times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
  anchor_median=$(printf '%s\n' "${anchor_times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
  parse_median=$(printf '%s\n' "${parse_times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
  rate=$(awk -v r="$rows" -v t="$ours_median" 'BEGIN { printf "%.0f", r / t }')
  [[ -n "$base_rate" ]] || base_rate=$rate
  line=$(awk -v rows="$rows" -v o="$ours_median" -v a="$anchor_median" -v r="$rate" -v b="$base_rate" \
    -v os="${ours_times[*]}" -v as="${anchor_times[*]}" 'BEGIN {
      printf "%d rows: ours %.2f s (%d rows/s, %.0f%% of the first size; runs %s), sqlite3 .import %.2f s (runs %s): %.2fx faster",
        rows, o, r, 100 * r / b, os, a, as, a / o }')
  line+=$(awk -v o="$ours_median" -v p="$parse_median" -v ps="${parse_times[*]}" 'BEGIN {
    printf ", read+parse %.2f s (runs %s): import %.2fx of it", p, ps, o / p }')
  line+=", peak $((peak / 1024)) MiB, $((size / 1024 / 1024)) MiB on disk"
  line+=", re-import $again s, newer dump $update s"
  echo "  $line"
  summary+=("$line")
  echo "  load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  CELLSPOT_BENCH_DB="$work/ours.sqlite" CELLSPOT_BENCH_ROWS="$rows" build/bench/cellspot_bench_lookup \
    --benchmark_counters_tabular=true 2>/dev/null | grep -E '^(BM_|Benchmark|-)' || true
  CELLSPOT_BENCH_DB="$work/ours.sqlite" CELLSPOT_BENCH_ROWS="$rows" build/bench/cellspot_bench_page \
    --benchmark_filter=Neighbours --benchmark_counters_tabular=true 2>/dev/null | grep -E '^(BM_|Benchmark|-)' || true
  rm -f "$dump" "$newer" "$work"/ours.sqlite*
done
echo "== summary"
printf '%s\n' "${summary[@]}"
