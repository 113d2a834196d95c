#!/bin/sh
# Runs every test suite and ends with one line "N passed, N failed".
# Each suite writes JUnit XML into build/test-results; a suite that exits
# non-zero without reporting a failure (a crash, a build error) counts as one
# failed test, so nothing can fail silently.
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
# The pinned Node.js of `make deps`, not the system's, runs every suite.
PATH="$root/build/node/bin:$PATH"
export PATH
build="$root/build/test"
results="$root/build/test-results"
rm -rf "$results"
mkdir -p "$results"
status_file="$results/status.txt"
: > "$status_file"

record() {  # suite name, exit status
  echo "$1 $2" >> "$status_file"
}

jobs=$(nproc 2>/dev/null || echo 2)

# C++ unit tests (ASan + UBSan), the host's embedded application included.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 \
        --output-junit "$results/ctest.xml"
record ctest $?

# Web application unit tests.
(cd frontend && npx vitest run --reporter=default --reporter=junit \
   --outputFile.junit="$results/vitest.xml")
record vitest $?

# The bootstrap of the pinned Node.js, with the system's hidden from PATH.
node --test --test-reporter=tap --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$results/node-bootstrap.xml" \
  scripts/node-bootstrap.test.mjs
record node-bootstrap $?

# End to end: the service, the host in browser mode and Debian's chromium.
# The host binaries come from the sanitizer build; leak reports from the
# GUI libraries are not ours to fix, so leak checking is off here.
export LUMENO_BIN_DIR="$build/bin"
export ASAN_OPTIONS=detect_leaks=0
export LUMENO_FLAKY_FILE="$results/flaky.txt"
(cd e2e && npx vitest run --project browser --reporter=default --reporter=junit \
   --reporter=./support/flaky-reporter.ts \
   --outputFile.junit="$results/e2e-browser.xml")
record e2e-browser $?

# Desktop window tests: the real GTK host under Xvfb, in a session bus of
# their own so that nothing is left behind.
(cd e2e && dbus-run-session -- npx vitest run --project desktop --reporter=default \
   --reporter=./support/flaky-reporter.ts --reporter=junit --outputFile.junit="$results/e2e-desktop.xml")
record e2e-desktop $?

node scripts/test-summary.mjs "$results"
