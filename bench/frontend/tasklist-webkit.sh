#!/bin/sh
# Task list render in the desktop window (WebKitGTK under Xvfb, driven by
# WebKitWebDriver with `lumeno --automation`) beside chromium in browser mode,
# in one run against one real task service with 1,000 tasks; prints both
# medians and holds the desktop one to 300 ms.
#
#   bench/frontend/tasklist-webkit.sh [BIN_DIR]      (default build/release/bin)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/release/bin}
cd "$root/e2e"
LUMENO_BIN_DIR=$bin ASAN_OPTIONS=detect_leaks=0 exec dbus-run-session -- \
  npx vitest run --project bench --reporter=default bench/tasklist-render.e2e.ts
