#!/usr/bin/env bash
# Installs what is missing, configures and builds everything (program, tests, benchmarks).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENNAWICK_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
cmake --build "$build" --parallel "$(nproc)" "$@"
