# Sourced by the sanitizer scripts (test-sanitizers.sh, test-tsan.sh): the environment their test
# runs share, and the folder of reports that fails a run.
# shellcheck shell=bash
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  chmod 700 "$XDG_RUNTIME_DIR"
fi

# An empty folder for the reports of one run: sanitizer_reports_begin DIR
sanitizer_reports_begin() {
  rm -rf "$1"
  mkdir -p "$1"
}

# Prints every report in DIR and fails when there is one: sanitizer_reports_end DIR NAME
sanitizer_reports_end() {
  [ -n "$(ls -A "$1")" ] || return 0
  local f
  for f in "$1"/*; do
    echo "=== $2 report $f"
    cat "$f"
  done
  echo "$2: $(ls "$1" | wc -l) report(s)"
  return 1
}
