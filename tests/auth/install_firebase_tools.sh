#!/usr/bin/env bash
# Installs the Auth emulator (npm firebase-tools, pinned) into a cache folder once:
#   install_firebase_tools.sh <folder>
# Without npm it does nothing: the emulator tests then skip and say why.
set -euo pipefail
dir=${1:?usage: install_firebase_tools.sh <folder>}
if ! command -v npm >/dev/null 2>&1; then
  echo "install_firebase_tools: npm is not installed; the Auth emulator tests will be skipped"
  exit 0
fi
# 15.x needs Node.js 20 and starts the emulator in about 2 s; 13.x still runs on Debian 12's
# Node.js 18 but takes about 10 s to start it.
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -ge 20 ]; then version=15.37.0; else version=13.35.1; fi
mkdir -p "$dir"
exec 9>"$dir/.install.lock"
flock 9
installed="$dir/node_modules/firebase-tools/package.json"
if [ -f "$installed" ] && grep -q "\"version\": \"$version\"" "$installed"; then
  exit 0
fi
[ -f "$dir/package.json" ] || echo '{"private": true}' > "$dir/package.json"
echo "install_firebase_tools: installing firebase-tools@$version into $dir (about a minute)"
cd "$dir"
npm install --no-audit --no-fund --loglevel=error --no-save "firebase-tools@$version"
test -x "$dir/node_modules/.bin/firebase"
