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

CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCELLSPOT_SANITIZE=ON -DCELLSPOT_BUILD_FUZZERS=ON -DCELLSPOT_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="qt.webenginecontext.info=false"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
echo "== every test under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --test-dir build-sanitize --output-on-failure --timeout 600

if ((fuzz_seconds > 0)); then
  for harness in build-sanitize/fuzz/fuzz_*; do
    bash scripts/fuzz.sh "${harness##*/fuzz_}" "$fuzz_seconds"
  done
fi
