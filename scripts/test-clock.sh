#!/usr/bin/env bash
# Runs the built tests that start no emulator and no browser under faketime at instants where the
# day, month or year turns, every instant at once; each test process starts its clock at the
# instant (local time) and lets it run. Arguments go to each ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENNAWICK_BUILD_DIR:-$top/build}
# shellcheck source=external-tests.sh
source "$top/scripts/external-tests.sh"
# Just after midnight on New Year's Day; two minutes before midnight on New Year's Eve (the last day
# of a month and of a year); the afternoon of a 30-day month's last day; Feb 29 two minutes before
# March.
instants=("2027-01-01 00:20:00" "2026-12-31 23:58:00" "2026-04-30 15:00:00" "2028-02-29 23:58:00")
# Each instant costs a whole run of the tests: with fewer than four processors, the first and the
# last, which between them still turn a day, a month and a year and hold Feb 29.
if [ "$(nproc)" -lt 4 ] && [ -z "${PENNAWICK_CLOCK_ALL:-}" ]; then
  instants=("${instants[0]}" "${instants[3]}")
fi
# The benchmarks' smoke runs and the QML lint read no clock.
exclude="$external_tests|^bench_smoke_|^qmllint$"
jobs=$(( ($(nproc) + ${#instants[@]} - 1) / ${#instants[@]} ))
logs=$(mktemp -d)
pids=()
for i in "${!instants[@]}"; do
  faketime -f "@${instants[$i]}" ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600 \
    -E "$exclude" "$@" >"$logs/$i.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!instants[@]}"; do
  if wait "${pids[$i]}"; then
    echo "== clock at ${instants[$i]}: $(grep -E '^[0-9]+% tests passed' "$logs/$i.log" || echo 'no summary')"
  else
    status=1
    echo "== clock at ${instants[$i]}: FAILED"
    cat "$logs/$i.log"
  fi
done
rm -rf "$logs"
exit $status
