#!/usr/bin/env bash
# Lints the program's QML with qmllint and fails on any warning. Files that use Qt Charts are linted
# apart, without the type, property and import checks: Qt Charts 6.4 ships incomplete type information
# (ValueAxis is missing, so every axis binding reads as an unknown type or property).
set -euo pipefail
src=$1
build=$2
qmllint=${QMLLINT:-/usr/lib/qt6/bin/qmllint}
qtqml=$(dirname "$(dirname "$qmllint")")/../x86_64-linux-gnu/qt6/qml
[ -d "$qtqml" ] || qtqml=/usr/lib/x86_64-linux-gnu/qt6/qml
args=(--bare -I "$build/qml" -I "$qtqml"
      --resource "$build/app-module/.rcc/qmake_Pennawick.qrc" --resource "$build/app-module/.rcc/app_raw_qml_0.qrc")
cd "$src/pennawick"
mapfile -t all < <(find . -name '*.qml' | sort)
plain=()
charts=()
for f in "${all[@]}"; do
  if grep -q '^import QtCharts' "$f"; then charts+=("$f"); else plain+=("$f"); fi
done
status=0
out=$("$qmllint" "${args[@]}" "${plain[@]}" 2>&1) || status=1
if [ ${#charts[@]} -gt 0 ]; then
  more=$("$qmllint" "${args[@]}" --type disable --property disable --import disable "${charts[@]}" 2>&1) || status=1
  out+=$more
fi
if [ -n "$out" ] || [ $status -ne 0 ]; then
  printf '%s\n' "$out"
  echo "qmllint: warnings in the program's QML" >&2
  exit 1
fi
echo "qmllint: ${#all[@]} files clean"
