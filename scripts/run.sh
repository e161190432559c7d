#!/usr/bin/env bash
# Builds the program and starts it (on the embedded store unless pennawick.json names a backend).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENNAWICK_BUILD_DIR:-$top/build}
"$top/scripts/build.sh" --target pennawick app
exec "$build/pennawick" "$@"
