#!/usr/bin/env bash
# Cross-builds the Windows host and its tests with mingw-w64 (build-win/) and runs them under wine
# in a fresh prefix on a virtual X display. Arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PENNAWICK_WINDOWS_BUILD_DIR:-$top/build-win}

mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$top/scripts/packages-windows.txt")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "test-windows: installing ${#missing[@]} packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe="
export WINEPREFIX=$(mktemp -d /tmp/pennawick-wine.XXXXXX)
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# The prefix is made while the build runs.
wineboot --init >"$WINEPREFIX.boot.log" 2>&1 &
boot=$!

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" -DPENNAWICK_HOST_ONLY=ON ${PENNAWICK_CMAKE_ARGS:-}
fi
cmake --build "$build" --parallel "$(nproc)"

if ! wait "$boot"; then
  cat "$WINEPREFIX.boot.log" >&2
  echo "test-windows: wineboot failed" >&2
  exit 1
fi
rm -f "$WINEPREFIX.boot.log"
# A crash must not open a dialog that waits for ever; windows need a desktop to get a title bar
# without a window manager; the DPI cases start from 96.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 2400x1400 /f >/dev/null
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
# Registry changes apply to a new wine session.
wineserver -k || true

cd "$build"
# One wine session for the whole run (a session that ends between serial cases costs seconds to
# start). Its services and desktop start with a first window whose output goes nowhere: started by
# a test, they would hold that test's output pipe open and ctest would wait for them.
xvfb-run -a -s "-screen 0 2560x1600x24" sh -c '
  wineserver -p >/dev/null 2>&1 </dev/null
  wine ./host_windows_tests.exe --gtest_filter=HostWindowTest.StaysHiddenUntilTheFirstFrameThenShows >/dev/null 2>&1 </dev/null
  exec ctest "$@"' ctest \
  --output-on-failure --parallel "$(nproc)" --timeout 120 --repeat until-pass:2 "$@"
