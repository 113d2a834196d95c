#!/bin/sh
# Builds the Debian packages of the desktop program and of the task service
# from a release build:
#
#   scripts/package.sh [BUILD_DIR]     (default build/release; `make package`)
#
# Writes build/packages/lumeno_<version>_amd64.deb and
# build/packages/lumeno-server_<version>_amd64.deb. The dependencies are
# those dpkg-shlibdeps finds for the executables.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/release}
out=build/packages
work=build/package-tree

fail() {
  echo "package: $*" >&2
  exit 1
}

for program in lumeno lumeno-server; do
  [ -x "$build/bin/$program" ] || fail "$build/bin/$program is missing (make build first)"
done
version=$("$build/bin/lumeno" --version | awk '{print $2}')
server_version=$("$build/bin/lumeno-server" --version | awk '{print $2}')
[ "$version" = "$server_version" ] ||
  fail "the program ($version) and the service ($server_version) report different versions"

rm -rf "$work"
mkdir -p "$work" "$out"
date=$(date -u -R)

# The files every package carries: copyright and a changelog entry.
docs() {  # package root, package name
  install -d -m 755 "$1/usr/share/doc/$2"
  install -m 644 packaging/debian/copyright "$1/usr/share/doc/$2/copyright"
  printf '%s (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- Lumeno developers <lumeno@orvane.cn>  %s\n' \
    "$2" "$version" "$version" "$date" | gzip -9n >"$1/usr/share/doc/$2/changelog.gz"
  chmod 644 "$1/usr/share/doc/$2/changelog.gz"
}

# Writes DEBIAN/control with the version, the installed size and the shared
# library dependencies of the named executables, then builds the package.
finish() {  # package root, package name, executables...
  root=$1
  name=$2
  shift 2
  shlibs="$work/shlibs-$name"
  mkdir -p "$shlibs/debian"
  printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$name" "$name" >"$shlibs/debian/control"
  files=""
  for exe in "$@"; do files="$files $(realpath "$root/$exe")"; done
  # shellcheck disable=SC2086
  depends=$(cd "$shlibs" && dpkg-shlibdeps -O $files | sed -n 's/^shlibs:Depends=//p')
  [ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies for $name"
  size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
  sed -e "s|@VERSION@|$version|" -e "s|@INSTALLED_SIZE@|$size|" -e "s|@DEPENDS@|$depends|" \
    "packaging/debian/$name/control.in" >"$root/DEBIAN/control"
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort |
    xargs md5sum) >"$root/DEBIAN/md5sums"
  chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -Zxz --build "$root" "$out/${name}_${version}_amd64.deb" >/dev/null
  echo "package: $out/${name}_${version}_amd64.deb"
}

# The desktop program.
app="$work/lumeno"
install -d -m 755 "$app/DEBIAN" "$app/usr/bin" "$app/usr/share/applications" "$app/usr/share/metainfo"
install -m 755 -s "$build/bin/lumeno" "$app/usr/bin/lumeno"
install -m 644 packaging/cn.orvane.task.desktop "$app/usr/share/applications/cn.orvane.task.desktop"
# The metadata's newest release is this build's version, made today.
sed -e "s|@VERSION@|$version|" -e "s|@DATE@|$(date -u +%F)|" packaging/cn.orvane.task.metainfo.xml \
  >"$app/usr/share/metainfo/cn.orvane.task.metainfo.xml"
chmod 644 "$app/usr/share/metainfo/cn.orvane.task.metainfo.xml"
! grep -q '@[A-Z]*@' "$app/usr/share/metainfo/cn.orvane.task.metainfo.xml" ||
  fail "the metadata still holds a placeholder"
for icon in packaging/icons/lumeno-*.png; do
  n=$(basename "$icon" .png)
  n=${n#lumeno-}
  install -d -m 755 "$app/usr/share/icons/hicolor/${n}x${n}/apps"
  install -m 644 "$icon" "$app/usr/share/icons/hicolor/${n}x${n}/apps/cn.orvane.task.png"
done
docs "$app" lumeno
finish "$app" lumeno usr/bin/lumeno

# The task service, run by systemd as its own user.
srv="$work/lumeno-server"
install -d -m 755 "$srv/DEBIAN" "$srv/usr/bin" "$srv/lib/systemd/system" "$srv/etc/default"
install -m 755 -s "$build/bin/lumeno-server" "$srv/usr/bin/lumeno-server"
install -m 644 packaging/debian/lumeno-server/lumeno-server.service "$srv/lib/systemd/system/lumeno-server.service"
install -m 644 packaging/debian/lumeno-server/default "$srv/etc/default/lumeno-server"
# The nginx site, as an example to copy: enabling a site is the admin's act,
# and a file under /etc/nginx would be another package's configuration.
# Not under /usr/share/doc, which minimal systems leave out.
install -d -m 755 "$srv/usr/share/lumeno-server/nginx"
install -m 644 packaging/nginx/lumeno-server.conf "$srv/usr/share/lumeno-server/nginx/lumeno-server.conf"
for script in postinst prerm postrm; do
  install -m 755 "packaging/debian/lumeno-server/$script" "$srv/DEBIAN/$script"
done
echo /etc/default/lumeno-server >"$srv/DEBIAN/conffiles"
chmod 644 "$srv/DEBIAN/conffiles"
docs "$srv" lumeno-server
finish "$srv" lumeno-server usr/bin/lumeno-server
