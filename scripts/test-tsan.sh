#!/usr/bin/env bash
# Builds the store tests and the page-controller tests again with ThreadSanitizer (build-tsan/) and
# runs them there; any report in the program's code fails the run. Run by scripts/test-sanitizers.sh
# (PENNAWICK_TSAN_TESTS=0 leaves it out). Arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENNAWICK_TSAN_BUILD_DIR:-$top/build-tsan}
"$top/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENNAWICK_SANITIZE_THREAD=ON \
    -DPENNAWICK_BENCH=OFF ${PENNAWICK_CMAKE_ARGS:-}
fi
areas=(store screens)
cmake --build "$build" --parallel "$(nproc)" --target tests/store/store_tests tests/screens/screens_tests

export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
fi
# Each report goes to a file of its own and fails the run, even in a test that passes when run again.
reports=$build/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan:suppressions=$top/scripts/tsan.supp}
# The refused 100,000-deep document is freed by recursion, and TSan's frames are larger than the
# default 8 MB stack holds.
ulimit -s 262144
# Left out: the tests of the Firestore emulator (Google's Java process and the gRPC client's own
# threads, which are not instrumented), and the QML page tests and the walk (not built here).
exclude=${PENNAWICK_TSAN_EXCLUDE:-'/Firestore$|^Firestore|FirebaseAuth|WebSignIn|screens_qml_|program_walk|ProgramWalk'}
status=0
for a in "${areas[@]}"; do
  ctest --test-dir "$build/tests/$a" --output-on-failure --parallel "$(nproc)" --timeout 900 --repeat until-pass:2 \
    -E "$exclude" "$@" || status=$?
done
if [ -n "$(ls -A "$reports")" ]; then
  for f in "$reports"/*; do
    echo "=== ThreadSanitizer report $f"
    cat "$f"
  done
  echo "test-tsan: $(ls "$reports" | wc -l) ThreadSanitizer report(s)"
  status=1
fi
exit $status
