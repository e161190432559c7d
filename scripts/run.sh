#!/usr/bin/env bash
# Builds the program and starts it (on the embedded store unless pennawick.json names a backend).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENNAWICK_BUILD_DIR:-$top/build}
"$top/scripts/build.sh" --target pennawick app
# Chromium (the sign-in web view) refuses its sandbox as root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
exec "$build/pennawick" "$@"
