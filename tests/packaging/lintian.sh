#!/usr/bin/env bash
# Builds the Debian package of this build tree with cpack, in a folder of
# its own, and runs lintian on it: any error fails; warnings are printed.
#
#   lintian.sh BUILD_DIR LINTIAN
set -euo pipefail
build=$1 lintian=$2
out=$(mktemp -d "${TMPDIR:-/tmp}/quarn-deb.XXXXXX")
trap 'rm -rf "$out"' EXIT
cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; exit 1; }
deb=$(find "$out" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || { echo "FAIL: cpack made no .deb" >&2; cat "$out/cpack.log" >&2; exit 1; }
# lintian says it would rather not run as root; CI runs as root.
"$lintian" --fail-on error --display-info "$deb" 2>&1 | grep -v 'running with root privileges'
status=${PIPESTATUS[0]}
[ "$status" = 0 ] || echo "FAIL: lintian reports errors on $(basename "$deb")" >&2
exit "$status"
