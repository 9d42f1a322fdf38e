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
  for target in $(bash scripts/fuzz.sh --list); do
    bash scripts/fuzz.sh "$target" "$fuzz_seconds"
  done
fi
