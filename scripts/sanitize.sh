#!/usr/bin/env bash
# Builds everything with clang under AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/, runs every test there, then runs each fuzz harness for a short while.
# Any finding fails the script.
#   scripts/sanitize.sh [FUZZ_SECONDS]   (default 60 per harness; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds="${1:-60}"
bash scripts/install-deps.sh
source scripts/sanitizer-env.sh

configure_sanitizer_build
cmake --build build-sanitize --parallel "$(nproc)"
source scripts/test-env.sh
echo "== every test under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --test-dir build-sanitize --output-on-failure --timeout 600

if ((fuzz_seconds > 0)); then
  # Each harness runs on one core, so as many run side by side as there are cores; every
  # one still gets its full time, and the first finding fails the script.
  echo "== every fuzz harness for ${fuzz_seconds}s, $(nproc) at a time"
  bash scripts/fuzz.sh --list |
    CELLSPOT_FUZZ_BUILT=1 xargs -P "$(nproc)" -I{} bash scripts/fuzz.sh {} "$fuzz_seconds"
fi
