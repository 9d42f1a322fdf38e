#!/usr/bin/env bash
# Runs one fuzz harness for a number of seconds, starting from its seed corpus in
# fuzz/corpus/TARGET and the corpus earlier runs grew in build-sanitize/fuzz-corpus/.
# A crash or a broken property fails the script and leaves the input that caused it in
# build-sanitize/fuzz-findings/TARGET/.
#   scripts/fuzz.sh TARGET SECONDS     e.g. scripts/fuzz.sh token 3600
#   scripts/fuzz.sh --list
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" == "--list" ]]; then
  sed -n '/set(fuzz_targets/,/)/p' fuzz/CMakeLists.txt | sed '1d;$d;s/^ *//'
  exit 0
fi
if (($# != 2)); then
  echo "usage: scripts/fuzz.sh TARGET SECONDS   (scripts/fuzz.sh --list names the targets)" >&2
  exit 2
fi
target="$1"
seconds="$2"
harness="build-sanitize/fuzz/fuzz_$target"
if ! grep -qx "  $target" fuzz/CMakeLists.txt; then
  echo "no fuzz target named $target (try --list)" >&2
  exit 2
fi
source scripts/sanitizer-env.sh
if [[ ! -f build-sanitize/build.ninja ]]; then
  bash scripts/install-deps.sh
  configure_sanitizer_build
fi
# sanitize.sh builds every harness before it runs several at once; one ninja at a time.
if [[ -z "${CELLSPOT_FUZZ_BUILT:-}" ]]; then
  cmake --build build-sanitize --parallel "$(nproc)" --target "fuzz_$target" >/dev/null
fi

corpus="build-sanitize/fuzz-corpus/$target"
findings="build-sanitize/fuzz-findings/$target"
mkdir -p "$corpus" "$findings"
echo "== fuzzing $target for ${seconds}s"
# -timeout: one input may take at most 20 s; -rss_limit_mb bounds memory per input.
"$harness" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$target" 2>"$findings/log.txt" || {
  status=$?
  tail -n 60 "$findings/log.txt" >&2
  echo "fuzz target $target found a fault (exit $status); inputs in $findings/" >&2
  exit 1
}
grep -E '^(stat::number_of_executed_units|#[0-9]+ +DONE)' "$findings/log.txt" || true
