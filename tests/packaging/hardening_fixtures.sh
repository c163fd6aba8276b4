#!/usr/bin/env bash
# hardening.sh must catch each property missing on its own: a small program
# is built with the full hardening and then once without each part of it,
# and the script must pass the first and, for each of the others, fail on
# that property and no other.
#
#   hardening_fixtures.sh COMPILER READELF
set -euo pipefail
compiler=$1 readelf=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-hardening.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A stack buffer (for the stack protector) filled by a call that the
# fortified headers check (__snprintf_chk).
cat >"$work/fixture.cpp" <<'CPP'
#include <cstdio>
int main(int argc, char** argv) {
  char line[32];
  std::snprintf(line, sizeof line, "%d %s", argc, argv[0]);
  return std::puts(line) < 0;
}
CPP

full="-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fPIE -pie -Wl,-z,relro,-z,now"
# property missing | what takes it away (placed after the full flags)
cases=(
  "none|"
  "PIE|-fno-pie -no-pie"
  "RELRO|-Wl,-z,norelro"
  "BIND_NOW|-Wl,-z,lazy"
  "stack|-fno-stack-protector"
  "fortify|-U_FORTIFY_SOURCE"
)
for case in "${cases[@]}"; do
  missing=${case%%|*} without=${case#*|}
  program=$work/without-$missing
  # shellcheck disable=SC2086
  "$compiler" -O2 $full $without "$work/fixture.cpp" -o "$program" ||
    { fail "the fixture without $missing does not build"; continue; }
  report=$("$here/hardening.sh" "$readelf" "$program" 2>&1) && status=0 || status=$?
  failed=$(sed -n "s/^FAIL without-$missing: \([A-Za-z_]*\):.*/\1/p" <<<"$report" | tr '\n' ' ')
  if [ "$missing" = none ]; then
    [ "$status" = 0 ] && [ -z "$failed" ] ||
      fail "the fully hardened fixture fails (exit $status): $report"
  else
    [ "$status" != 0 ] && [ "$failed" = "$missing " ] ||
      fail "without $missing: exit $status, failed on '${failed% }', not on $missing alone: $report"
  fi
done

[ "$failures" = 0 ] || exit 1
echo "hardening.sh tells each missing property: ${#cases[@]} fixtures"
