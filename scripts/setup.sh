#!/usr/bin/env bash
# Brings a Debian 12 machine to a working build: installs the missing packages of
# scripts/packages.txt (nothing to do when all are there) and configures the build folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENNAWICK_BUILD_DIR:-$top/build}

mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$top/scripts/packages.txt")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The sign-in tests run Google's Auth emulator from npm; a machine without Node.js gets Debian's.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -f "$build/build.ninja" ]; then
  # CI never starts a debugger: line tables are enough for its backtraces. It builds once, from
  # nothing: unity builds (a few sources compiled as one) save it a third of the compiling.
  ci_args=()
  [ "${CI:-}" = true ] && ci_args=(-DPENNAWICK_LINE_TABLES=ON -DPENNAWICK_UNITY=ON)
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ci_args[@]}" ${PENNAWICK_CMAKE_ARGS:-}
fi
