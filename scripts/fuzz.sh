#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang-14 (AddressSanitizer, UBSan) in build-fuzz/ and
# runs each for the given number of seconds (default 60):
#   scripts/fuzz.sh [seconds] [target ...]     (targets: the names in fuzz/CMakeLists.txt; default all)
# Fails when any target finds a crash, a hang (10 s per input), a leak or a sanitizer report;
# findings are written to build-fuzz/findings/<target>-*. The Firestore value target needs the code
# the program's build generates (build/, or PENNAWICK_BUILD_DIR); without it that target is skipped.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENNAWICK_FUZZ_BUILD_DIR:-$top/build-fuzz}
app_build=${PENNAWICK_BUILD_DIR:-$top/build}
seconds=${1:-60}
shift || true

proto_gen=""
if [ -f "$app_build/build.ninja" ] && cmake --build "$app_build" --target firestore_protos >/dev/null; then
  proto_gen="$app_build/firestore-protos/gen"
fi
cmake -S "$top/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPENNAWICK_PROTO_GEN_DIR="$proto_gen" >/dev/null
cmake --build "$build" --parallel 4

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(receive_fuzzer local_backend_fuzzer functions_reply_fuzzer json_codec_fuzzer store_codec_fuzzer)
  [ -x "$build/firestore_values_fuzzer" ] && targets+=(firestore_values_fuzzer)
fi

mkdir -p "$build/findings"
seed() {  # seed <target> <name> <bytes in printf form>
  mkdir -p "$build/corpus/$1"
  printf "$3" >"$build/corpus/$1/seed-$2"
}
# A request seed for the local backend: the first byte is how the fuzzer cuts the bytes (0: whole).
request_seed() {  # request_seed <name> <cut> <head> <body>
  local body=$4
  seed local_backend_fuzzer "$1" "$2$3Content-Length: ${#body}\r\n\r\n$body"
}

# The receive path reads its control bytes from the end of an input (FuzzedDataProvider); the
# trailing zero byte of each seed means "no control bytes".
seed receive_fuzzer untagged '\x03!re\x0c=name=admin\x00\x05!done\x00\x00'
seed receive_fuzzer tagged '\x05!trap\x0d=message=fail\x06.tag=a\x00\x05!done\x06.tag=a\x00\x00'
seed receive_fuzzer long-word "\x03!re\x80\x8a=on-login=$(printf '%0128d' 0)\x00\x05!done\x00\x00"

seed local_backend_fuzzer page '\x00GET /checkout/@U/@P?token=@K HTTP/1.1\r\nHost: @H\r\n\r\n'
request_seed pay '\x07' 'POST /checkout/@U/@P/pay HTTP/1.1\r\nHost: @H\r\nOrigin: @O\r\n' 'token=@K'
request_seed cancel '\x01' 'POST /checkout/@U/@P/cancel HTTP/1.1\r\nHost: @H\r\nOrigin: @O\r\n' 'token=@K'
request_seed usage '\x00' 'POST /api/usage-record HTTP/1.1\r\nHost: @H\r\nAuthorization: @T\r\n' \
  '{"eventType":"app_delete","metadata":{"feature":"vendo_sales","deletedCount":3}}'
request_seed cash-in '\x05' 'POST /api/wallet-cash-in HTTP/1.1\r\nHost: @H\r\nAuthorization: @T\r\n' '{"amount":100.0}'

seed json_codec_fuzzer usage '{"usage":{"dateKey":"2025-03-07","readUnits":12,"chargedAmountPhp":0.25}}'
seed json_codec_fuzzer list '[1,-2.5e10,"t\\u00e9",null,true,{"a":[]}]'
# The status is read from the last two bytes.
seed functions_reply_fuzzer usage '{"usage":{"dateKey":"2025-03-07","readUnits":12}}\x00\x64'
seed functions_reply_fuzzer cash-in '{"topupId":"t1","paymentUrl":"https://pay.example/t1"}\x00\x64'
seed functions_reply_fuzzer error '{"error":"Amount is too small."}\x01\x2c'
seed store_codec_fuzzer round-trip '\x00\x05abcdefghijklmnopqrstuvwxyz0123456789'
seed store_codec_fuzzer stored '\x01\x01\x02\x01a\x03\x02\x01b\x05\x02hi'
seed firestore_values_fuzzer round-trip '\x00abcdefghijklmnopqrstuvwxyz0123456789'

failed=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  dict=()
  case $t in
    local_backend_fuzzer) dict=(-dict="$top/fuzz/local_backend.dict") ;;
    json_codec_fuzzer|functions_reply_fuzzer) dict=(-dict="$top/fuzz/json.dict") ;;
  esac
  echo "== $t for ${seconds}s"
  if ! "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$build/findings/$t-" "$build/corpus/$t" 2>"$build/$t.log"; then
    failed+=("$t")
    tail -n 40 "$build/$t.log"
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$build/$t.log" || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz findings in: ${failed[*]} (see $build/findings/)" >&2
  exit 1
fi
