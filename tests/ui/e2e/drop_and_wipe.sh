#!/usr/bin/env bash
# End to end, in a private X server with no window manager: three real files
# are dragged from a drag-source window onto the quarn window (a real XDND
# drop driven by xdotool), WIPE OUT is clicked, and the files must be gone
# while everything else in their folder stays byte for byte the same. A
# screenshot checks the window's colours at known places.
#
#   drop_and_wipe.sh QUARN DRAG_SOURCE
#
# Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing).
set -euo pipefail
quarn=$(realpath "$1")
drag_source=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/ui/e2e/lib.sh
. "$here/lib.sh"

e2e_need Xvfb xdotool import convert sha256sum timeout awk
for program in "$quarn" "$drag_source"; do
  [ -x "$program" ] || e2e_fail "$program is not built"
done
# Screenshots and logs of a failed run stay beside the test.
E2E_KEEP_ON_FAILURE=$PWD/ui_e2e-failure
rm -rf "$E2E_KEEP_ON_FAILURE"
e2e_begin 45

# Colours of the layout, and the tolerance per channel.
maroon="64 0 0"
teal="0 188 184"
orange="255 204 102"
tolerance=8

# --- The folder: three files to wipe and some that must stay as they are.
files=$E2E_WORK/files
mkdir -p "$files/sub"
head -c 65536 /dev/urandom >"$files/alpha.bin"
head -c 5000 /dev/urandom >"$files/beta report.txt"
head -c 4097 /dev/urandom >"$files/gamma.dat"
victims=("$files/alpha.bin" "$files/beta report.txt" "$files/gamma.dat")
head -c 12345 /dev/urandom >"$files/keep.bin"
echo "stays" >"$files/keep.txt"
head -c 3000 /dev/urandom >"$files/sub/inner.bin"
ln -s keep.txt "$files/link-to-keep"

# Everything but the folder itself: kind, name, size, mode, time, contents.
manifest() {
  (cd "$files" && find . -mindepth 1 -printf '%y %p %s %m %T@ %l\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
}
manifest | grep -v -e '^f ./alpha.bin ' -e '^f ./beta report.txt ' -e '^f ./gamma.dat ' \
  -e ' ./alpha.bin$' -e ' ./beta report.txt$' -e ' ./gamma.dat$' >"$E2E_WORK/expected"

# --- Xvfb, quarn in the folder, the drag source at 16,16.
e2e_start_x
e2e_spawn quarn "$files" "$quarn"
quarn_pid=$E2E_PID
e2e_spawn source "$E2E_WORK" "$drag_source" --at 16,16 "${victims[@]}"

win=$(e2e_find_window '^Quarn from Drevanok$')
e2e_geometry "$win"
e2e_log "quarn window $win at $WX,$WY, $WW x $WH"
{ [ "$WW" = "$E2E_MAIN_W" ] && [ "$WH" = "$E2E_MAIN_H" ]; } ||
  e2e_fail "the window is $WW x $WH, not $E2E_MAIN_W x $E2E_MAIN_H"
src=$(e2e_find_window '^quarn drag source$')
e2e_geometry "$src"
src_x=$((WX + 80)) src_y=$((WY + 60))
e2e_wait_line "$E2E_WORK/source.log" '^ready$'
e2e_geometry "$win"

shot() { e2e_shot_window "$E2E_WORK/shots/$1.png"; }
pixel() { e2e_pixel "$E2E_WORK/shots/$1.png" "$2" "$3"; }

# expect_colour SHOT X Y "R G B" WHAT
expect_colour() {
  local got
  got=$(pixel "$1" "$2" "$3")
  e2e_near "$got" "$4" "$tolerance" ||
    e2e_fail "$5 at client $2,$3 is RGB($got), not RGB($4) (screenshot $1)"
}

# Lines of the list in the screenshot NAME.
text_lines() { e2e_text_lines "$E2E_WORK/shots/$1.png"; }

status_sig() { convert "$E2E_WORK/shots/$1.png" -crop 273x13+0+389 +repage -format '%#' info:; }

# Counts the pixels of the status line near its text colour.
status_text_pixels() {
  convert "$E2E_WORK/shots/$1.png" -crop 273x13+0+389 +repage -fuzz 6% -fill black \
    +opaque "rgb(${orange// /,})" -fill white -opaque "rgb(${orange// /,})" \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}

# --- The window as first shown: wait until it has been painted.
for ((i = 0; ; i++)); do
  shot idle
  e2e_near "$(pixel idle 4 4)" "$maroon" "$tolerance" &&
    e2e_near "$(pixel idle 100 100)" "$teal" "$tolerance" && break
  [ "$i" -lt 50 ] || e2e_fail "the window was not painted within 10 s: 4,4 is RGB($(pixel idle 4 4))"
  sleep 0.2
done
expect_colour idle 4 4 "$maroon" "the window background"
expect_colour idle 268 4 "$maroon" "the window background"
expect_colour idle 100 100 "$teal" "the list area"
expect_colour idle 250 320 "$teal" "the list area"
expect_colour idle 2 395 "$maroon" "the status line's background"
expect_colour idle 270 395 "$maroon" "the status line's background"
[ "$(status_text_pixels idle)" -gt 20 ] || e2e_fail "no light orange text on the status line"
[ "$(text_lines idle)" = 0 ] || e2e_fail "the list is not empty at start"
idle_status=$(status_sig idle)
e2e_log "colours as laid out; the list is empty"

# --- Drag the three files onto the list area and drop them.
e2e_drop "$E2E_WORK/source.log" "$src_x" "$src_y" $((WX + 100)) $((WY + 100))
e2e_log "dropped: $(tr '\n' '|' <"$E2E_WORK/source.log")"
for ((i = 0; ; i++)); do
  shot dropped
  lines=$(text_lines dropped)
  [ "$lines" = 3 ] && [ "$(status_sig dropped)" != "$idle_status" ] && break
  [ "$i" -lt 50 ] || e2e_fail "the list shows $lines lines, not 3, 10 s after the drop"
  sleep 0.2
done
expect_colour dropped 4 4 "$maroon" "the window background"
expect_colour dropped 2 395 "$maroon" "the status line's background"
for f in "${victims[@]}"; do [ -f "$f" ] || e2e_fail "$f went before the click"; done
e2e_log "three names listed, the status line changed"

# --- Click WIPE OUT and wait until the files go.
e2e_click_wipe_out
for ((i = 0; ; i++)); do
  left=()
  for f in "${victims[@]}"; do [ -e "$f" ] && left+=("$(basename "$f")"); done
  [ ${#left[@]} = 0 ] && ! compgen -G "$files/XOMADRUL.*" >/dev/null && break
  [ "$i" -lt 300 ] || e2e_fail "still there 15 s after the click: ${left[*]} $(ls "$files")"
  kill -0 "$quarn_pid" 2>/dev/null || e2e_fail "quarn ended during the wipe: $(cat "$E2E_WORK/quarn.log")"
  sleep 0.05
done
e2e_log "the three files are gone"

# The list empties and the status line changes once more.
dropped_status=$(status_sig dropped)
for ((i = 0; ; i++)); do
  shot wiped
  lines=$(text_lines wiped)
  [ "$lines" = 0 ] && [ "$(status_sig wiped)" != "$dropped_status" ] &&
    [ "$(status_sig wiped)" != "$idle_status" ] && break
  [ "$i" -lt 50 ] || e2e_fail "the list still shows $lines lines 10 s after the wipe"
  sleep 0.2
done
expect_colour wiped 4 4 "$maroon" "the window background"
expect_colour wiped 100 100 "$teal" "the list area"
expect_colour wiped 2 395 "$maroon" "the status line's background"

# --- Nothing else in the folder changed.
manifest >"$E2E_WORK/actual"
if ! diff -u "$E2E_WORK/expected" "$E2E_WORK/actual" >"$E2E_WORK/manifest.diff"; then
  cat "$E2E_WORK/manifest.diff" >&2
  e2e_fail "the folder changed beyond the three wiped files"
fi
kill -0 "$quarn_pid" 2>/dev/null || e2e_fail "quarn is no longer running"
e2e_log "PASS: dropped, wiped, the rest of the folder unchanged"
