#!/usr/bin/env bash
# Import speed of cellspot-cli against the sqlite3 shell's .import of the same file into
# the same kind of table (WITHOUT ROWID, same key), then lookup speed and size on disk.
#   bench/import_bench.sh [ROWS]    (default 2000000; needs hyperfine)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-2000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v hyperfine >/dev/null || { echo "install hyperfine (apt-get install hyperfine)" >&2; exit 1; }
bash scripts/build.sh >/dev/null
build/bench/generate_dump "$rows" "$work/dump.csv"
ls -l "$work/dump.csv"

# The anchor: the dump's own columns, keyed like ours, so the shell does the same B-tree work.
cat > "$work/anchor.sql" <<SQL
CREATE TABLE cells (radio TEXT, mcc INTEGER, net INTEGER, area INTEGER, cell INTEGER,
  unit INTEGER, lon REAL, lat REAL, range INTEGER, samples INTEGER, changeable INTEGER,
  created INTEGER, updated INTEGER, averageSignal INTEGER,
  PRIMARY KEY (mcc, net, area, cell, radio)) WITHOUT ROWID;
.mode csv
.import --skip 1 $work/dump.csv cells
SQL

hyperfine --runs 3 --export-markdown "$work/import.md" \
  --prepare "rm -f $work/ours.sqlite* $work/anchor.sqlite*" \
  -n "cellspot-cli import" "build/cli/cellspot-cli import --db $work/ours.sqlite $work/dump.csv" \
  -n "sqlite3 .import" "sqlite3 $work/anchor.sqlite < $work/anchor.sql"
cat "$work/import.md"

build/cli/cellspot-cli import --db "$work/ours.sqlite" "$work/dump.csv" >/dev/null
sqlite3 "$work/ours.sqlite" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
size=$(stat -c %s "$work/ours.sqlite")
echo "database size: $size bytes for $rows rows ($((size * 1000000 / rows / 1024 / 1024)) MiB per million rows)"
CELLSPOT_BENCH_DB="$work/ours.sqlite" CELLSPOT_BENCH_ROWS="$rows" build/bench/cellspot_bench_lookup
