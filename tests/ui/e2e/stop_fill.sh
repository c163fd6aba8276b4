#!/usr/bin/env bash
# End to end, in a private X server, as root: the free-space wipe started
# from the context menu on a loop-mounted ext4 whose writes are slowed
# (every write waits 20 ms, as on a slow stick):
#  - the window answers while the fill is under way (the context menu
#    opens, and closes again with Escape);
#  - Escape on the window stops the fill: the free space comes back long
#    before a fill could have ended, and the window stays.
#
#   stop_fill.sh QUARN
#
# Exit status: 0 passed, 1 failed, 77 skipped (not root, no loop device, a
# tool missing).
set -euo pipefail
quarn=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/ui/e2e/lib.sh
. "$here/lib.sh"

e2e_need Xvfb xdotool timeout strace
e2e_private_mounts "$0" "$@"
[ -x "$quarn" ] || e2e_fail "$quarn is not built"
E2E_KEEP_ON_FAILURE=$PWD/ui_e2e-stop_fill-failure
rm -rf "$E2E_KEEP_ON_FAILURE"
e2e_begin 100

disk=$E2E_WORK/disk
e2e_loop_ext4 512 "$disk"
free=$(e2e_free "$disk")
e2e_delayed_writes 20000

e2e_start_x
e2e_spawn fill "$E2E_WORK" "${E2E_DELAYED[@]}" "$quarn"
fill=$E2E_PID
win=$(e2e_find_window '^Quarn from Drevanok$')
e2e_geometry "$win"
e2e_start_fill "$win" "$disk"

# The fill is under way once 8 MiB are taken.
for ((i = 0; i < 300; i++)); do
  [ "$(e2e_free "$disk")" -lt $((free - (8 << 20))) ] && break
  sleep 0.1
done
[ "$i" -lt 300 ] || e2e_fail "no fill 30 s after the dialog: $(cat "$E2E_WORK/fill.log")"
e2e_log "the fill is under way"

# The window answers meanwhile: its context menu opens where it is asked
# for (the list's colour gives way to the menu's there), and Escape closes it.
spot() { e2e_shot "$E2E_WORK/shots/$1.png" $((WX + 160)) $((WY + 96)) 1 1; e2e_pixel "$E2E_WORK/shots/$1.png" 0 0; }
list_colour=$(spot before)
e2e_right_click $((WX + 120)) $((WY + 90))
for ((i = 0; i < 50; i++)); do
  e2e_near "$(spot menu)" "$list_colour" 40 || break
  sleep 0.1
done
[ "$i" -lt 50 ] || e2e_fail "the context menu did not open during the fill"
xdotool key Escape
for ((i = 0; i < 50; i++)); do
  e2e_near "$(spot after)" "$list_colour" 40 && break
  sleep 0.1
done
[ "$i" -lt 50 ] || e2e_fail "the context menu did not close on Escape"
e2e_log "the context menu opened and closed during the fill"

# Still under way: the menu's Escape closed the menu only.
taken=$((free - $(e2e_free "$disk")))
sleep 0.5
[ $((free - $(e2e_free "$disk"))) -gt "$taken" ] ||
  e2e_fail "the fill no longer takes space before Escape on the window"
taken=$((free - $(e2e_free "$disk")))
xdotool windowfocus --sync "$win" key Escape
for ((i = 0; i < 200; i++)); do
  [ "$(e2e_free "$disk")" -ge $((free - (1 << 20))) ] && break
  sleep 0.1
done
[ "$i" -lt 200 ] || e2e_fail "the space is not given back 20 s after Escape"
kill -0 "$fill" 2>/dev/null || e2e_fail "the window ended: $(cat "$E2E_WORK/fill.log")"
[ "$taken" -lt $((free / 2)) ] || e2e_fail "the fill had taken $taken of $free bytes before Escape"
e2e_log "PASS: Escape stopped the fill after $((taken >> 20)) MiB; the space is back"
