#!/bin/sh
# Installs what building, running and testing Lumeno needs and is missing:
# the Debian packages of packaging/debian-packages.txt, then the npm packages
# of frontend/ and e2e/ from their lockfiles. Quick when nothing is missing.
set -eu
cd "$(dirname "$0")/.."

wanted=$(grep -v '^#' packaging/debian-packages.txt | grep -v '^[[:space:]]*$')
missing=""
for pkg in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $pkg" ;;
  esac
done
if [ -n "$missing" ]; then
  echo "deps: installing Debian packages:$missing"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
fi

if ! command -v node >/dev/null 2>&1; then
  echo "deps: Node.js 20 or newer is needed (node not found)" >&2
  exit 1
fi

# npm ci only when the lockfile changed since the last install.
for dir in frontend e2e; do
  if [ ! -f "$dir/node_modules/.package-lock.json" ] ||
     [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    echo "deps: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund)
  fi
done
