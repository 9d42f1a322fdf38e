#!/usr/bin/env bash
# Builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
source scripts/test-env.sh

ctest --test-dir build --output-on-failure --timeout 300 "$@"
