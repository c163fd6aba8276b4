#!/usr/bin/env bash
# quarn on a terminal with no display: --help and --version are answered
# without a window, names after -- are files (so "-- --help" needs the
# window), and with no display quarn says so in one line and exits 1.
#
#   terminal.sh QUARN
set -euo pipefail
quarn=$1
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

# check STATUS OUTPUT_REGEX LINES ARGS...: the exit status, a line of the
# output (standard output and error together), and the number of lines.
check() {
  local want=$1 regex=$2 lines=$3 out status=0
  shift 3
  out=$("$quarn" "$@" 2>&1) || status=$?
  [ "$status" = "$want" ] || fail "quarn $*: exit status $status, not $want: $out"
  grep -Eq "$regex" <<<"$out" || fail "quarn $*: no line matching '$regex': $out"
  if [ "$lines" != any ]; then
    [ "$(wc -l <<<"$out")" = "$lines" ] || fail "quarn $*: not $lines line(s): $out"
  fi
}

check 0 '^Usage: quarn \[-r\] \[--trash\] \[FILE\]\.\.\.$' any --help
check 0 '^Usage: quarn' any a-file --help
check 0 '^quarn [0-9]+(\.[0-9]+)*$' 1 --version
check 1 '^quarn: no display' 1
check 1 '^quarn: no display' 1 --trash
check 1 '^quarn: no display' 1 -- --help
check 1 '^quarn: no display' 1 a-file
echo "PASS: help, version and no display without a window"
