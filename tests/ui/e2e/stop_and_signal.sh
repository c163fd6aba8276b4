#!/usr/bin/env bash
# End to end, in a private X server with no window manager:
#  - Escape in the middle of an overwrite stops the wipe: the "Notice..."
#    box comes up, the file is left under its last temporary name and the
#    file after it is untouched; the window stays;
#  - SIGTERM with nothing under way ends the program at once;
#  - SIGTERM in the middle of an overwrite stops the wipe with no box, says
#    on the standard error where the file is left, and ends the program.
#
#   stop_and_signal.sh QUARN
#
# Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing).
set -euo pipefail
quarn=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/ui/e2e/lib.sh
. "$here/lib.sh"

e2e_need Xvfb xdotool timeout
[ -x "$quarn" ] || e2e_fail "$quarn is not built"
E2E_KEEP_ON_FAILURE=$PWD/ui_e2e-stop_and_signal-failure
rm -rf "$E2E_KEEP_ON_FAILURE"
e2e_begin 80

files=$E2E_WORK/files
mkdir -p "$files"
title='^Quarn from Drevanok$'
left="$files/XOMADRUL.\$\$\$"

# big NAME: a file long enough that its overwrite is still under way when
# the stop comes; small NAME: one line.
big() { head -c $((256 << 20)) /dev/zero | tr '\0' 'q' >"$files/$1"; }
small() { echo "keep $1" >"$files/$1"; }

# Waits until the file under wipe has its last temporary name: the
# overwrite has begun.
wait_for_overwrite() {
  local i
  for ((i = 0; i < 400; i++)); do
    [ -e "$left" ] && return 0
    sleep 0.05
  done
  e2e_fail "no $left 20 s after the click: $(ls "$files")"
}

# ends PID WHAT: waits up to 20 s for PID to end; sets status to its exit
# status.
ends() {
  local i
  for ((i = 0; i < 200; i++)); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && e2e_fail "$2: still running 20 s later"
  status=0
  wait "$1" || status=$?
}

# --- Escape stops the wipe under way.
big first
small second
e2e_start_x
e2e_spawn escape "$files" "$quarn" first second
escape=$E2E_PID
win=$(e2e_find_window "$title")
e2e_geometry "$win"
e2e_click_wipe_out
wait_for_overwrite
xdotool windowfocus --sync "$win" key Escape
box=$(e2e_find_window '^Notice\.\.\.$')
[ -e "$left" ] || e2e_fail "the stopped file is gone: $(ls "$files")"
[ ! -e "$files/first" ] || e2e_fail "the stopped file is back under its name"
[ "$(cat "$files/second")" = "keep second" ] || e2e_fail "the file after it changed"
kill -0 "$escape" 2>/dev/null || e2e_fail "the window ended: $(cat "$E2E_WORK/escape.log")"
xdotool windowfocus --sync "$box" key Return
e2e_log "Escape stopped the wipe, the file left as $(basename "$left")"

# --- SIGTERM with nothing under way ends the program at once.
kill -TERM "$escape"
ends "$escape" "SIGTERM while idle"
[ "$status" = 143 ] || e2e_fail "SIGTERM while idle: exit status $status, not 143"
e2e_log "SIGTERM while idle ends the program"

# --- SIGTERM during a wipe stops it and ends the program.
rm -f "$left"
big third
e2e_spawn term "$files" "$quarn" third second
term=$E2E_PID
win=$(e2e_find_window "$title")
e2e_geometry "$win"
e2e_click_wipe_out
wait_for_overwrite
kill -TERM "$term"
ends "$term" "SIGTERM during a wipe"
[ "$status" = 143 ] || e2e_fail "SIGTERM during a wipe: exit status $status, not 143"
grep -Eq "^quarn: The wipe was stopped\. The file is left as .*/XOMADRUL\.\\\$\\\$\\\$, (partly|not) overwritten\.$" \
  "$E2E_WORK/term.log" || e2e_fail "no notice on the standard error: $(cat "$E2E_WORK/term.log")"
[ -e "$left" ] || e2e_fail "the stopped file is gone: $(ls "$files")"
[ "$(cat "$files/second")" = "keep second" ] || e2e_fail "the file after it changed"
e2e_log "PASS: Escape and SIGTERM stop a wipe at the next write; SIGTERM ends the program"
