#!/usr/bin/env bash
# Builds tests a second time with AddressSanitizer and UBSan (build-asan/) and runs them there; any
# finding fails the run. By default the page, state-object, store and router tests;
# PENNAWICK_SANITIZER_ALL=1 builds and runs every test but those left out below. Then the core, store
# and page-controller tests under ThreadSanitizer (scripts/test-tsan.sh). Arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENNAWICK_SANITIZER_BUILD_DIR:-$top/build-asan}
"$top/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  # No benchmarks: they are never run here.
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENNAWICK_SANITIZE=ON \
    -DPENNAWICK_BENCH=OFF -DPENNAWICK_UNITY=ON ${PENNAWICK_CMAKE_ARGS:-}
fi
echo "== $(date +%T) AddressSanitizer build"
# The test folders and their gtest executables.
areas=(screens provider provider_business provider_router store services tarnwire)
targets=(tests/screens/screens_tests tests/provider/provider_tests tests/provider_business/provider_business_tests
  tests/provider_router/provider_router_tests tests/store/store_tests tests/services/services_tests
  tests/tarnwire/tarnwire_tests)
if [ "${PENNAWICK_SANITIZER_ALL:-0}" != 0 ]; then
  cmake --build "$build" --parallel "$(nproc)"
else
  cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"
fi

echo "== $(date +%T) AddressSanitizer tests"
# shellcheck source=sanitizer-env.sh
source "$top/scripts/sanitizer-env.sh"
# The first finding aborts the test, and its report goes to a file of its own: a finding fails the
# run even when the test itself passes. Leaks do not count: Qt, fontconfig and Mesa keep
# memory they allocated once until exit, and the reports of that noise would hide nothing we fix.
reports=$build/sanitizer-reports
sanitizer_reports_begin "$reports"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1:abort_on_error=1:log_path=$reports/asan}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/ubsan}
# Left out: Qt WebEngine (Chromium does not start in an ASan process) and the tests of the
# Firestore and Auth emulators (Google's Java and Node processes, and the gRPC client's own
# threads, slow enough under ASan to run into the emulators' time limits). Without
# PENNAWICK_SANITIZER_ALL the QML page tests and the walk of the program are not built here either.
exclude=${PENNAWICK_SANITIZER_EXCLUDE:-'WebSignIn|Firestore|FirebaseAuth|auth_install_firebase_tools'}
status=0
if [ "${PENNAWICK_SANITIZER_ALL:-0}" != 0 ]; then
  dirs=("$build")
else
  dirs=()
  for a in "${areas[@]}"; do dirs+=("$build/tests/$a"); done
  exclude="$exclude|screens_qml_|program_walk|ProgramWalk"
fi
for d in "${dirs[@]}"; do
  # No emulator or browser test runs here: every test passes the first time.
  ctest --test-dir "$d" --output-on-failure --parallel "$(nproc)" --timeout 900 -E "$exclude" "$@" || status=$?
done
sanitizer_reports_end "$reports" test-sanitizers || status=1
# The core, store and page-controller tests under ThreadSanitizer as well, in a build of their own
# (PENNAWICK_TSAN_TESTS=0 leaves them out).
if [ "${PENNAWICK_TSAN_TESTS:-1}" != 0 ]; then
  "$top/scripts/test-tsan.sh" "$@" || status=1
fi
exit $status
