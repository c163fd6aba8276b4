#!/usr/bin/env bash
# Builds the Debian package of this build tree with cpack, in a folder of
# its own, and runs lintian on it: any error or warning fails (what the
# package overrides, with its reason, is in packaging/debian/lintian-overrides);
# notes are printed. The desktop program's package recommends the Wayland
# platform plugin and does not depend on it: the window runs on X11 without.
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
status=0
contents=$(dpkg-deb --contents "$deb")
if grep -q ' \./usr/bin/quarn$' <<<"$contents"; then
  depends=$(dpkg-deb --field "$deb" Depends) recommends=$(dpkg-deb --field "$deb" Recommends)
  named='(^|[ ,|])qt6-wayland($|[ ,(|])'
  if grep -qE "$named" <<<"$depends" || ! grep -qE "$named" <<<"$recommends"; then
    echo "FAIL: qt6-wayland is to be recommended, not required; Depends: $depends; Recommends: $recommends" >&2
    status=1
  fi
  # The file managers' plug-ins are only suggested.
  suggests=$(dpkg-deb --field "$deb" Suggests)
  for plugin in python3-nautilus caja-actions; do
    named="(^|[ ,|])$plugin(\$|[ ,(|])"
    if grep -qE "$named" <<<"$depends $recommends" || ! grep -qE "$named" <<<"$suggests"; then
      echo "FAIL: $plugin is to be suggested only; Suggests: $suggests" >&2
      status=1
    fi
  done
fi
# lintian says it would rather not run as root; CI runs as root.
"$lintian" --fail-on error,warning --display-info "$deb" >"$out/lintian.log" 2>&1 &&
  lintian_status=0 || lintian_status=$?
grep -v 'running with root privileges' "$out/lintian.log" || true
[ "$lintian_status" = 0 ] || { echo "FAIL: lintian reports errors or warnings on $(basename "$deb")" >&2; status=1; }
exit "$status"
