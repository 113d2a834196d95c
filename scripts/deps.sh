#!/bin/sh
# Installs what building, running and testing Lumeno needs and is missing:
# the Debian packages of packaging/debian-packages.txt, the pinned Node.js
# and npm in build/node (scripts/node-bootstrap.sh), then the npm packages of
# frontend/ and e2e/ from their lockfiles with that npm. Quick when nothing
# is missing.
set -eu
cd "$(dirname "$0")/.."

wanted=$(grep -v '^#' packaging/debian-packages.txt | grep -v '^[[:space:]]*$')
# The pinned Node.js is fetched with an npm command. Where there is none,
# Debian's nodejs and npm serve once; an npm that is there is left alone (it
# may come with a Node.js from elsewhere that Debian's npm would conflict
# with, and apt below never removes a package).
if ! scripts/node-bootstrap.sh --check && ! command -v npm >/dev/null 2>&1; then
  wanted="$wanted nodejs npm"
fi
# One dpkg-query for all of them: one per package takes seconds.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' $wanted 2>/dev/null |
  sed -n 's/ install ok installed$//p' | tr '\n' ' ')"
missing=""
for pkg in $wanted; do
  case "$installed" in
    *" $pkg "*) ;;
    *) missing="$missing $pkg" ;;
  esac
done
if [ -n "$missing" ]; then
  echo "deps: installing Debian packages:$missing"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends --no-remove $missing
fi

scripts/node-bootstrap.sh
PATH="$(pwd)/build/node/bin:$PATH"
export PATH

# npm ci only when the lockfile or the pinned Node.js changed since the last
# install.
for dir in frontend e2e; do
  last_ci="$dir/node_modules/.package-lock.json"
  if [ ! -f "$last_ci" ] || [ "$dir/package-lock.json" -nt "$last_ci" ] ||
     [ build/node/pinned -nt "$last_ci" ]; then
    echo "deps: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund)
  fi
done
