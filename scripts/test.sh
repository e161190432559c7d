#!/usr/bin/env bash
# Builds everything and runs every test (with a smoke run of each benchmark), again under faketime at
# a few instants, then the Windows host's tests under wine; each part ends with ctest's summary.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENNAWICK_BUILD_DIR:-$top/build}
# Each part of a run says when it starts, so a slow one shows in the log.
phase() { echo "== $(date +%T) $*"; }
phase "set-up"
"$top/scripts/setup.sh"
# The Auth emulator's npm install waits on the network, not the processor: it runs while the build
# compiles, and the tests' own install step finds it done (or waits for it and says why it failed).
if [ $# -eq 0 ]; then
  bash "$top/tests/auth/install_firebase_tools.sh" "$build/node_tools" >"$build/node_tools-install.log" 2>&1 &
fi
phase "build"
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
fi
cd "$build"
# shellcheck source=external-tests.sh
source "$top/scripts/external-tests.sh"
status=0
if [ $# -gt 0 ]; then
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@" || status=$?
else
  # Every test but the emulator and browser tests passes the first time; those share a busy machine
  # with Google's Java and Node processes and Chromium, and one that fails is run once more.
  phase "Linux tests"
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -E "$external_tests" || status=$?
  phase "emulator and browser tests"
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --repeat until-pass:2 -R "$external_tests" || status=$?
  # The same tests (no emulator, no browser) with the clock where the day, month and year turn.
  phase "tests under a moved clock"
  "$top/scripts/test-clock.sh" || status=$?
fi
# A full run also cross-builds the Windows host and runs its tests under wine (PENNAWICK_WINDOWS_TESTS=0
# leaves them out); a run for chosen tests does not.
if [ $# -eq 0 ] && [ "${PENNAWICK_WINDOWS_TESTS:-1}" != 0 ]; then
  phase "Windows host"
  "$top/scripts/test-windows.sh" || status=$?
fi
# A full run also runs the tests again in a build with AddressSanitizer and UBSan (CI always; locally
# PENNAWICK_SANITIZER_TESTS=0 leaves it out).
if [ $# -eq 0 ] && { [ "${CI:-}" = true ] || [ "${PENNAWICK_SANITIZER_TESTS:-1}" != 0 ]; }; then
  phase "sanitizers"
  "$top/scripts/test-sanitizers.sh" || status=$?
fi
phase "end"
exit $status
