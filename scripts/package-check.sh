#!/bin/sh
# Checks the Debian packages that scripts/package.sh built, on this machine
# (as root; it installs and removes them): lintian without errors, install
# with dpkg -i, the installed service started as its user on its data folder
# and the installed program finding it at its built-in address, then
# apt-get remove and purge leave nothing behind.
#
#   scripts/package-check.sh [VERSION]     (default: the newest in build/packages)
set -eu
cd "$(dirname "$0")/.."
out=build/packages

fail() {
  echo "package-check: $*" >&2
  exit 1
}

[ "$(id -u)" = 0 ] || fail "run as root: the packages are installed and removed"
version=${1:-$(ls "$out"/lumeno_*_amd64.deb | sed 's|.*/lumeno_\(.*\)_amd64.deb|\1|' | sort -V | tail -n 1)}
app="$out/lumeno_${version}_amd64.deb"
srv="$out/lumeno-server_${version}_amd64.deb"
[ -f "$app" ] && [ -f "$srv" ] || fail "no packages of version $version in $out"
for pkg in lumeno lumeno-server; do
  ! dpkg -s "$pkg" >/dev/null 2>&1 || fail "$pkg is already installed; remove it first"
done

echo "package-check: lintian"
lintian --fail-on error "$app" "$srv"

echo "package-check: dpkg -i"
apt-get install -y "./$srv" "./$app" >/dev/null
for file in /usr/bin/lumeno /usr/share/applications/cn.orvane.task.desktop \
  /usr/share/metainfo/cn.orvane.task.metainfo.xml /usr/share/icons/hicolor/256x256/apps/cn.orvane.task.png \
  /usr/bin/lumeno-server /lib/systemd/system/lumeno-server.service /etc/default/lumeno-server; do
  [ -e "$file" ] || fail "$file was not installed"
done
[ "$(lumeno --version)" = "lumeno $version" ] || fail "lumeno --version: $(lumeno --version)"
getent passwd lumeno >/dev/null || fail "the system user lumeno was not made"
[ "$(stat -c %U /var/lib/lumeno)" = lumeno ] || fail "/var/lib/lumeno does not belong to lumeno"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /lib/systemd/system/lumeno-server.service
fi

# The service as the unit runs it (systemd may not be running here), then
# the program in browser mode with no address given: it must use the
# service's default address.
. /etc/default/lumeno-server
runuser -u lumeno -- /usr/bin/lumeno-server --listen "$LUMENO_LISTEN" --data-dir /var/lib/lumeno \
  >/tmp/package-check-server.log 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
i=0
until curl -fsS "http://$LUMENO_LISTEN/healthz" >/dev/null 2>&1; do
  i=$((i + 1))
  [ $i -le 100 ] || fail "the installed service did not answer on $LUMENO_LISTEN: $(cat /tmp/package-check-server.log)"
  sleep 0.1
done
[ -f /var/lib/lumeno/lumeno.db ] || fail "the service did not make its database in /var/lib/lumeno"
home=$(mktemp -d)
env -u LUMENO_SERVICE_URL HOME="$home" XDG_CONFIG_HOME="$home" DISPLAY= \
  lumeno --serve --listen 127.0.0.1:0 >"$home/out.log" 2>&1 &
host=$!
i=0
until address=$(grep -o 'http://127.0.0.1:[0-9]*' "$home/out.log" | head -n 1) && [ -n "$address" ]; do
  i=$((i + 1))
  [ $i -le 300 ] || fail "the installed program did not start: $(cat "$home/out.log")"
  sleep 0.1
done
config=$(curl -fsS "$address/__lumeno/config.js")
kill "$host"
wait "$host" 2>/dev/null || true
rm -rf "$home"
echo "$config" | grep -q "\"serviceUrl\": \"http://$LUMENO_LISTEN\"" ||
  fail "the installed program does not use the service at $LUMENO_LISTEN: $config"
kill "$server"
wait "$server" 2>/dev/null || true
trap - EXIT

echo "package-check: apt-get remove, purge"
apt-get remove -y lumeno lumeno-server >/dev/null
[ ! -e /usr/bin/lumeno ] && [ ! -e /usr/bin/lumeno-server ] || fail "remove left the executables"
[ -e /etc/default/lumeno-server ] || fail "remove took the configuration file"
! dpkg -s lumeno >/dev/null 2>&1 || fail "remove left lumeno registered"
apt-get purge -y lumeno-server >/dev/null
[ ! -e /etc/default/lumeno-server ] && [ ! -e /var/lib/lumeno ] || fail "purge left configuration or data"
echo "package-check: lumeno $version: all checks passed"
