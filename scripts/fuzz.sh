#!/usr/bin/env bash
# Builds the receive-path fuzzer with clang-14 (libFuzzer, AddressSanitizer, UBSan) in build-fuzz/
# and runs it for the given number of seconds (default 60). Fails on a crash, a hang (10 s per
# input) or a sanitizer report; findings are written to build-fuzz/findings/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENNAWICK_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${1:-60}

cmake -S "$top/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel 4

# Seeds: a few well-formed replies. The fuzzer reads its control bytes from the end of an input
# (FuzzedDataProvider); the trailing zero byte of each seed means "no control bytes".
corpus="$build/corpus"
mkdir -p "$corpus" "$build/findings"
printf '\x03!re\x0c=name=admin\x00\x05!done\x00\x00' >"$corpus/seed-untagged"
printf '\x05!trap\x0d=message=fail\x06.tag=a\x00\x05!done\x06.tag=a\x00\x00' >"$corpus/seed-tagged"
printf '\x03!re\x80\x8a=on-login=%0128d\x00\x05!done\x00\x00' 0 >"$corpus/seed-long-word"

exec "$build/receive_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$build/findings/" "$corpus"
