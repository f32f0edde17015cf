#!/usr/bin/env bash
# Makes tarvelon_arginfo.h from tarvelon.stub.php with PHP's own gen_stub.php
# (shipped with php8.2-dev) and the PHP parser that Debian's php-parser
# package installs, so nothing is downloaded.
#
# Usage: gen_arginfo.sh           rewrite tarvelon_arginfo.h beside this script
#        gen_arginfo.sh --check   fail when the committed header is not current
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

gen_stub=${TARV_GEN_STUB:-/usr/lib/php/$(php-config --phpapi)/build/gen_stub.php}
parser=/usr/share/php/PhpParser
[ -f "$gen_stub" ] || { echo "gen_stub.php not found at $gen_stub (php8.2-dev)" >&2; exit 1; }
[ -d "$parser" ] || { echo "PHP parser not found at $parser (php-parser)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# gen_stub.php looks for the parser beside itself under the version it names
# and would download it otherwise: give it the installed one there.
version=$(sed -n 's/^ *\$version = "\([0-9.]*\)";/\1/p' "$gen_stub" | head -n 1)
mkdir -p "$work/PHP-Parser-$version/lib"
ln -s "$parser" "$work/PHP-Parser-$version/lib/PhpParser"
cp "$gen_stub" "$work/gen_stub.php"
cp "$here/tarvelon.stub.php" "$work/"
php "$work/gen_stub.php" --force-regeneration "$work/tarvelon.stub.php" >/dev/null

if [ "${1:-}" = "--check" ]; then
  if ! diff -u "$here/tarvelon_arginfo.h" "$work/tarvelon_arginfo.h"; then
    echo "tarvelon_arginfo.h is not current: run ext/tarvelon/gen_arginfo.sh" >&2
    exit 1
  fi
  echo "tarvelon_arginfo.h is current"
else
  cp "$work/tarvelon_arginfo.h" "$here/tarvelon_arginfo.h"
fi
