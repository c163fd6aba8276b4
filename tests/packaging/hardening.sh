#!/usr/bin/env bash
# Reads the hardening a distribution gives its programs off each PROGRAM
# with readelf, as lintian and hardening-check would:
#   PIE         an ELF of type DYN with the PIE flag in DT_FLAGS_1;
#   RELRO       a GNU_RELRO segment;
#   BIND_NOW    BIND_NOW in the dynamic section (its own tag, or in
#               DT_FLAGS), or NOW in DT_FLAGS_1;
#   stack       __stack_chk_fail imported (-fstack-protector-strong);
#   fortify     some fortified call (__*_chk) imported (_FORTIFY_SOURCE).
# Prints one line per program and property, "ok" or "FAIL" with what was
# found, and fails when any property is missing.
#
#   hardening.sh READELF PROGRAM...
set -euo pipefail
readelf=$1
shift
failures=0

# Each check reads what it needs from the program's headers, dynamic
# section and dynamic symbols, and prints what it found when it fails.
imported() { # the names of the symbols the program takes from a library
  awk '$7 == "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' <<<"$symbols" | sort -u
}
check_pie() {
  grep -qE '^ *Type: +DYN ' <<<"$header" || { grep -E '^ *Type:' <<<"$header"; return 1; }
  grep -qE '\(FLAGS_1\) +Flags:.* PIE( |$)' <<<"$dynamic" ||
    { echo "no PIE flag in FLAGS_1: $(grep -E '\(FLAGS_1\)' <<<"$dynamic" || echo none)"; return 1; }
}
check_relro() {
  grep -qE '^ *GNU_RELRO ' <<<"$segments" || { echo "no GNU_RELRO segment"; return 1; }
}
check_bind_now() {
  grep -qE '\(BIND_NOW\)|\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) +Flags:.* NOW( |$)' <<<"$dynamic" ||
    { echo "neither BIND_NOW nor FLAGS_1 NOW in the dynamic section"; return 1; }
}
check_stack() {
  # grep without -q: it would end at the first match, before the names are
  # all written, and the writer's SIGPIPE would fail the pipeline.
  imported | grep -x '__stack_chk_fail' >/dev/null || { echo "__stack_chk_fail is not imported"; return 1; }
}
check_fortify() {
  imported | grep -E '^__.+_chk$' >/dev/null || { echo "no fortified call (__*_chk) is imported"; return 1; }
}

for program in "$@"; do
  name=$(basename "$program")
  if ! header=$("$readelf" -hW "$program" 2>&1); then
    echo "FAIL $name: not read: $header" >&2
    failures=$((failures + 1))
    continue
  fi
  dynamic=$("$readelf" -dW "$program")
  segments=$("$readelf" -lW "$program")
  symbols=$("$readelf" --dyn-syms -W "$program")
  for property in PIE RELRO BIND_NOW stack fortify; do
    if found=$("check_${property,,}"); then
      echo "ok   $name: $property"
    else
      echo "FAIL $name: $property: $found" >&2
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" = 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
