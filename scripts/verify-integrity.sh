#!/bin/sh
# verify-integrity.sh FILE sha512-BASE64
# Exits 0 only when FILE's SHA-512 digest is the one the Subresource
# Integrity string names (the form npm's lockfiles and `npm view ...
# dist.integrity` give). Anything downloaded passes here before it is
# unpacked or run.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: verify-integrity.sh FILE sha512-BASE64" >&2
  exit 2
fi
file=$1
integrity=$2

case "$integrity" in
  sha512-*) ;;
  *) echo "verify-integrity: only sha512 integrity strings are accepted: $integrity" >&2; exit 1 ;;
esac
# base64 -d stops on the first bad character; a digest that does not decode
# to exactly 64 bytes is malformed, not merely different.
want=$(printf '%s' "${integrity#sha512-}" | base64 -d 2>/dev/null | od -An -v -tx1 | tr -d ' \n') || true
if [ ${#want} -ne 128 ]; then
  echo "verify-integrity: malformed sha512 integrity string: $integrity" >&2
  exit 1
fi
if [ ! -f "$file" ]; then
  echo "verify-integrity: no such file: $file" >&2
  exit 1
fi
got=$(sha512sum < "$file" | cut -d' ' -f1)
if [ "$got" != "$want" ]; then
  echo "verify-integrity: $file does not match its pinned digest (refusing to use it)" >&2
  exit 1
fi
