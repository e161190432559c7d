#!/usr/bin/env bash
# Builds the tests a second time with AddressSanitizer and UBSan (build-asan/) and runs them there;
# any finding ends its test with a failure. Arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENNAWICK_SANITIZER_BUILD_DIR:-$top/build-asan}
"$top/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  # No benchmarks: they are never run here.
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENNAWICK_SANITIZE=ON \
    -DPENNAWICK_BENCH=OFF ${PENNAWICK_CMAKE_ARGS:-}
fi
cmake --build "$build" --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
fi
# The first finding aborts the test, and its report goes to a file of its own: a finding fails the
# run even when the test passes when run again. Leaks do not count: Qt, fontconfig and Mesa keep
# memory they allocated once until exit, and the reports of that noise would hide nothing we fix.
reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1:abort_on_error=1:log_path=$reports/asan}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/ubsan}
cd "$build"
# Left out: Qt WebEngine (Chromium does not start in an ASan process) and the tests of the
# Firestore and Auth emulators (Google's Java and Node processes, and the gRPC client's own
# threads, slow enough under ASan to run into the emulators' time limits).
exclude=${PENNAWICK_SANITIZER_EXCLUDE:-'WebSignIn|Firestore|FirebaseAuth|auth_install_firebase_tools'}
status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 --repeat until-pass:2 -E "$exclude" "$@" || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  for f in "$reports"/*; do
    echo "=== sanitizer report $f"
    cat "$f"
  done
  echo "test-sanitizers: $(ls "$reports" | wc -l) sanitizer report(s)"
  status=1
fi
exit $status
