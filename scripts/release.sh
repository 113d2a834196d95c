#!/bin/sh
# Builds a release of the desktop program for the self-updater and publishes
# it into a releases folder of the task service:
#
#   LUMENO_RELEASE_KEY=/path/outside/the/repo/key.pem scripts/release.sh 1.2.3
#
# Writes into the releases folder
#   lumeno-<version>-linux-amd64.tgz          the archive the updater installs
#                                             (one top-level entry: the executable)
#   lumeno-<version>-linux-amd64.tgz.sha256   its SHA-256 (sha256sum form)
#   lumeno-<version>-linux-amd64.tgz.sha512   its SHA-512 (sha512sum form)
#   lumeno-<version>-linux-amd64.tgz.sig      its Ed25519 signature, base64
#   update-manifest.json                      the manifest the updater reads
#
# The signing key is an Ed25519 private key in PEM form (make one with
# `openssl genpkey -algorithm ed25519 -out key.pem`). It is read from a file
# that must lie outside the repository and be readable by its owner only.
# The release build carries the key's public half, so the next release must
# be signed with the same key.
#
# Environment:
#   LUMENO_RELEASE_KEY         the signing key (required)
#   LUMENO_RELEASES_DIR        the releases folder (default: the one of the task
#                              service that `make run` starts)
#   LUMENO_RELEASE_BUILD_DIR   build folder (default build/release-<version>)
#   LUMENO_RELEASE_BUILD_TYPE  CMake build type (default Release)
#   LUMENO_RELEASE_CHANNEL     manifest channel (default stable)
#   LUMENO_RELEASE_NOTES       release notes, one line each (default none)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd -P)

fail() {
  echo "release: $*" >&2
  exit 1
}

[ $# -eq 1 ] || fail "usage: scripts/release.sh VERSION (for example 1.2.3)"
version=${1#[vV]}
echo "$version" | grep -Eq '^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$' ||
  fail "version \"$1\" is not a semantic version such as 1.2.3"

key=${LUMENO_RELEASE_KEY:-}
[ -n "$key" ] || fail "set LUMENO_RELEASE_KEY to the Ed25519 signing key (PEM) kept outside the repository"
[ -f "$key" ] || fail "signing key $key does not exist"
key=$(realpath "$key")
case "$key/" in
  "$root"/*) fail "signing key $key lies inside the repository; keep it outside, where it cannot be committed" ;;
esac
case "$(stat -c %a "$key")" in
  *00) ;;
  *) fail "signing key $key is readable by others; chmod 600 it" ;;
esac
openssl pkey -in "$key" -noout -text 2>/dev/null | grep -q '^ED25519 Private-Key' ||
  fail "signing key $key is not an Ed25519 private key in PEM form"
public_key=$(openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | base64 -w0)

data_home=${XDG_DATA_HOME:-${HOME:-.}/.local/share}
releases=${LUMENO_RELEASES_DIR:-$data_home/Lumeno/server/releases}
build=${LUMENO_RELEASE_BUILD_DIR:-build/release-$version}
build_type=${LUMENO_RELEASE_BUILD_TYPE:-Release}
channel=${LUMENO_RELEASE_CHANNEL:-stable}
notes=${LUMENO_RELEASE_NOTES:-}

[ -f frontend/dist/index.html ] || fail "the web application is not built (make frontend)"

echo "release: building Lumeno $version ($build_type) in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DLUMENO_BUILD_TESTS=OFF \
  -DLUMENO_VERSION_OVERRIDE="$version" -DLUMENO_UPDATE_PUBLIC_KEY="$public_key" >/dev/null
cmake --build "$build" --target lumeno

built_version=$("$build/bin/lumeno" --version | awk '{print $2}')
[ "$built_version" = "$version" ] || fail "the build reports version $built_version, not $version"

# Stage the archive in a private folder; publish it into the releases folder
# by renaming, the artifact before the manifest that names it.
mkdir -p "$releases"
stage=$(mktemp -d "$releases/.release-XXXXXX")
trap 'rm -rf "$stage"' EXIT INT TERM
name="lumeno-$version-linux-amd64.tgz"
mkdir "$stage/tree"
strip --strip-debug -o "$stage/tree/lumeno" "$build/bin/lumeno"
chmod 755 "$stage/tree/lumeno"
# A reproducible archive: fixed owner, order and times.
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@${SOURCE_DATE_EPOCH:-0}" \
  -C "$stage/tree" -cf - lumeno | gzip -9n >"$stage/$name"

(cd "$stage" && sha256sum "$name" >"$name.sha256" && sha512sum "$name" >"$name.sha512")
openssl pkeyutl -sign -rawin -inkey "$key" -in "$stage/$name" -out "$stage/$name.sigbin"
# Check the signature against the public key the build carries.
printf '%s' "$public_key" | base64 -d >"$stage/public.raw"
{ printf '\060\052\060\005\006\003\053\145\160\003\041\000'; cat "$stage/public.raw"; } >"$stage/public.der"
openssl pkeyutl -verify -rawin -pubin -keyform DER -inkey "$stage/public.der" \
  -in "$stage/$name" -sigfile "$stage/$name.sigbin" >/dev/null ||
  fail "the signature does not verify with the public key"
base64 -w0 "$stage/$name.sigbin" >"$stage/$name.sig"

digest=$(openssl dgst -sha256 -binary "$stage/$name" | base64 -w0)
signature=$(cat "$stage/$name.sig")
size=$(stat -c %s "$stage/$name")
published=$(date -u +%Y-%m-%dT%H:%M:%SZ)

VERSION="$version" CHANNEL="$channel" NOTES="$notes" NAME="$name" SIZE="$size" \
  DIGEST="$digest" SIGNATURE="$signature" PUBLISHED="$published" python3 - >"$stage/update-manifest.json" <<'EOF'
import json, os
e = os.environ
print(json.dumps({
    "schemaVersion": 1,
    "version": e["VERSION"],
    "channel": e["CHANNEL"],
    "name": "Lumeno " + e["VERSION"],
    "notes": e["NOTES"],
    "publishedAt": e["PUBLISHED"],
    "artifacts": [{
        "url": e["NAME"],
        "filename": e["NAME"],
        "filetype": "tgz",
        "size": int(e["SIZE"]),
        "platform": "linux",
        "arch": "amd64",
        "digestAlgo": "sha256",
        "digest": e["DIGEST"],
        "signatureAlgo": "ed25519",
        "signature": e["SIGNATURE"],
    }],
}, ensure_ascii=False, indent=2))
EOF

for file in "$name" "$name.sha256" "$name.sha512" "$name.sig" update-manifest.json; do
  chmod 644 "$stage/$file"
  mv -f "$stage/$file" "$releases/$file"
done
echo "release: published Lumeno $version into $releases"
echo "release: public key $public_key"
