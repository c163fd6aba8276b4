#!/usr/bin/env bash
# End to end, in a private X server with no window manager:
#  - `quarn FILE...` opens the window with those files listed;
#  - a second `quarn -- FILE` from another folder hands its file to that
#    window and exits, and no second window appears; `quarn` alone too;
#  - a later `quarn -r -- DIR` hands its folder over as one folder entry,
#    which WIPE OUT wipes with everything in it; a later `quarn --uris`
#    hands over a file by its percent-encoded name and a folder as one
#    folder entry;
#  - a file handed over again shows the "Notice..." box, transient for the
#    window; Ctrl+O opens the file dialog, transient for it;
#  - WIPE OUT wipes exactly the files given, the rest of the folder stays;
#  - once that quarn is killed, its socket left behind, the next launch
#    opens a window of its own.
#
#   one_window.sh QUARN
#
# Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing).
set -euo pipefail
quarn=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/ui/e2e/lib.sh
. "$here/lib.sh"

e2e_need Xvfb xdotool xprop import convert timeout awk
[ -x "$quarn" ] || e2e_fail "$quarn is not built"
E2E_KEEP_ON_FAILURE=$PWD/ui_e2e-one_window-failure
rm -rf "$E2E_KEEP_ON_FAILURE"
e2e_begin 60

files=$E2E_WORK/files
mkdir -p "$files/sub"
echo one >"$files/alpha.txt"
echo two >"$files/beta report.txt"
echo three >"$files/--help"
echo stays >"$files/keep.txt"
mkdir -p "$files/tree/in"
echo inside >"$files/tree/in/x"
echo four >"$files/it's \$x"
mkdir -p "$files/leaf"
echo five >"$files/leaf/y"
ln -s /nowhere "$files/tree/link"
title='^Quarn from Drevanok$'

# Lines of the list as the window shows it now.
text_lines() {
  e2e_shot_window "$E2E_WORK/shots/list.png"
  e2e_text_lines "$E2E_WORK/shots/list.png"
}

# expect_lines N WHAT: waits until the list shows N lines.
expect_lines() {
  local i lines
  for ((i = 0; ; i++)); do
    lines=$(text_lines)
    [ "$lines" = "$1" ] && return 0
    [ "$i" -lt 50 ] || e2e_fail "the list shows $lines lines, not $1, 10 s after $2"
    sleep 0.2
  done
}

windows() { xdotool search --onlyvisible --name "$title" 2>/dev/null | wc -l; }

# launch WHAT DIR ARGS...: a later quarn, which must hand over and exit 0.
launch() {
  local what=$1 dir=$2 status=0
  shift 2
  (cd "$dir" && timeout 15 "$quarn" "$@") >"$E2E_WORK/$what.log" 2>&1 || status=$?
  [ "$status" = 0 ] || e2e_fail "$what: exit status $status: $(cat "$E2E_WORK/$what.log")"
  [ "$(windows)" = 1 ] || e2e_fail "$what: $(windows) windows, not 1"
}

# expect_transient ID WHAT: the window ID is transient for the main window.
expect_transient() {
  local owner
  owner=$(xprop -id "$1" WM_TRANSIENT_FOR | awk '{ print $NF }')
  [ "$((owner))" = "$win" ] || e2e_fail "$2 is transient for '$owner', not the window $win"
}

# --- quarn FILE...: relative names, taken from its folder.
e2e_start_x
e2e_spawn first "$files" "$quarn" alpha.txt "./beta report.txt"
first=$E2E_PID
win=$(e2e_find_window "$title")
e2e_geometry "$win"
expect_lines 2 "the start with two files"
e2e_log "quarn FILE... lists the files"

# --- Later launches hand over to the window.
launch second "$files/sub" -- ../--help
expect_lines 3 "the second launch"
launch third "$files"
e2e_log "a second quarn adds its file to the first window; quarn alone only raises it"
launch recursive "$files" -r -- tree
expect_lines 4 "quarn -r with a folder"
e2e_log "quarn -r hands a folder over as one entry"
launch uris "$files/sub" --uris -- "file://$files/it%27s%20%24x" "file://localhost$files/leaf/"
expect_lines 6 "quarn --uris with a file and a folder"
e2e_log "quarn --uris hands a file by its encoded name and a folder as one entry"

# --- Boxes and the file dialog are transient for the window.
launch fourth "$files" "$files/alpha.txt"
box=$(e2e_find_window '^Notice\.\.\.$')
expect_transient "$box" "the Notice box"
xdotool windowfocus --sync "$box" key Return
xdotool windowfocus --sync "$win" key ctrl+o
dialog=$(e2e_find_window '^Add files to wipe out$')
expect_transient "$dialog" "the file dialog"
xdotool windowfocus --sync "$dialog" key Escape
for ((i = 0; i < 100; i++)); do
  xdotool search --onlyvisible --name '^(Add files to wipe out|Notice\.\.\.)$' >/dev/null || break
  sleep 0.1
done
[ "$i" -lt 100 ] || e2e_fail "the box or the dialog is still open"
e2e_log "the Notice box and the Ctrl+O dialog are transient for the window"

# --- WIPE OUT wipes what was given, nothing else.
e2e_click_wipe_out
for ((i = 0; ; i++)); do
  [ -e "$files/alpha.txt" ] || [ -e "$files/beta report.txt" ] || [ -e "$files/--help" ] ||
    [ -e "$files/tree" ] || [ -e "$files/it's \$x" ] || [ -e "$files/leaf" ] || break
  [ "$i" -lt 200 ] || e2e_fail "not wiped 10 s after the click: $(ls "$files")"
  sleep 0.05
done
expect_lines 0 "the wipe"
[ "$(cat "$files/keep.txt")" = stays ] || e2e_fail "keep.txt changed"
[ "$(ls -A "$files")" = "$(printf 'keep.txt\nsub')" ] || e2e_fail "the folder holds $(ls -A "$files")"
e2e_log "the files given were wiped, the rest stays"

# --- A window that is gone leaves its socket; the next launch serves.
kill -KILL "$first"
wait "$first" 2>/dev/null || true
compgen -G "$XDG_RUNTIME_DIR/*.socket" >/dev/null || e2e_fail "no socket left behind"
e2e_spawn again "$files" "$quarn" keep.txt
again=$E2E_PID
win=$(e2e_find_window "$title")
e2e_geometry "$win"
expect_lines 1 "the launch after the kill"
kill -0 "$again" 2>/dev/null || e2e_fail "the launch after the kill ended: $(cat "$E2E_WORK/again.log")"
e2e_log "PASS: one window, files handed over, boxes above it, a stale socket served again"
