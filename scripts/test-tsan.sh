#!/usr/bin/env bash
# Builds the core tests (the thread mailbox, the streams fed across threads), the store tests and
# the page-controller tests again with ThreadSanitizer (build-tsan/) and runs them there; any report
# in the program's code fails the run. Run by scripts/test-sanitizers.sh (PENNAWICK_TSAN_TESTS=0
# leaves it out). Arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENNAWICK_TSAN_BUILD_DIR:-$top/build-tsan}
"$top/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENNAWICK_SANITIZE_THREAD=ON \
    -DPENNAWICK_BENCH=OFF -DPENNAWICK_UNITY=ON ${PENNAWICK_CMAKE_ARGS:-}
fi
echo "== $(date +%T) ThreadSanitizer build"
areas=(core store screens)
cmake --build "$build" --parallel "$(nproc)" --target tests/core/core_tests tests/store/store_tests tests/screens/screens_tests

echo "== $(date +%T) ThreadSanitizer tests"
# shellcheck source=sanitizer-env.sh
source "$top/scripts/sanitizer-env.sh"
# Each report goes to a file of its own and fails the run, even in a test that passes.
reports=$build/tsan-reports
sanitizer_reports_begin "$reports"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan:suppressions=$top/scripts/tsan.supp}
# The refused 100,000-deep document is freed by recursion, and TSan's frames are larger than the
# default 8 MB stack holds.
ulimit -s 262144
# Left out: the tests of the Firestore emulator (Google's Java process and the gRPC client's own
# threads, which are not instrumented), the QML page tests and the walk (not built here), and the
# refused 100,000-deep document: allocating 65,536 frames deep trips ThreadSanitizer's own limit on
# a recorded stack (it crashes in its stack depot); the other passes run it.
# A parameterised test's name ends in its parameter and then "  # GetParam() = ...".
exclude=${PENNAWICK_TSAN_EXCLUDE:-'/Firestore( |$)|^Firestore|FirebaseAuth|WebSignIn|screens_qml_|program_walk|ProgramWalk|WritesBeyondFirestoresLimitsAreRefusedAndWriteNothing'}
status=0
for a in "${areas[@]}"; do
  # No emulator or browser test runs here: every test passes the first time.
  ctest --test-dir "$build/tests/$a" --output-on-failure --parallel "$(nproc)" --timeout 900 -E "$exclude" "$@" || status=$?
done
sanitizer_reports_end "$reports" test-tsan || status=1
exit $status
