# shellcheck shell=bash disable=SC2034
# Shared by the end-to-end test, scripts/screenshots and bench/window-bench:
# a private Xvfb, the programs started on it, pointer drags, screenshots and
# pixel reading. Source it, then call e2e_begin.
#
# Every process started here is written to $E2E_WORK/pids and ended by
# e2e_end (set as the EXIT trap by e2e_begin). A watchdog process ends them
# too when the calling script disappears without cleaning up (killed by a
# test runner's timeout) or runs past E2E_BUDGET seconds.

E2E_SCREEN=${E2E_SCREEN:-1024x768x24}

e2e_log() { printf '%s\n' "$*" >&2; }
e2e_fail() {
  e2e_log "FAIL: $*"
  exit 1
}

# Skips (exit 77) when a tool is missing.
e2e_need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      e2e_log "SKIP: $tool is not installed (scripts/setup-deps installs it)"
      exit 77
    fi
  done
}

# Ends every process that was started, newest first: TERM, then KILL for
# those still there after two seconds.
e2e_stop_all() {
  local pids=() pid i
  [ -f "$E2E_WORK/pids" ] || return 0
  mapfile -t pids <"$E2E_WORK/pids"
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
  done
  for i in $(seq 20); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  : >"$E2E_WORK/pids"
}

e2e_end() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "${E2E_WATCHDOG:-}" ]; then
    kill -TERM "$E2E_WATCHDOG" 2>/dev/null || true
    wait "$E2E_WATCHDOG" 2>/dev/null || true
  fi
  e2e_stop_all
  if [ "$status" != 0 ] && [ "$status" != 77 ] && [ -n "${E2E_KEEP_ON_FAILURE:-}" ]; then
    mkdir -p "$E2E_KEEP_ON_FAILURE"
    cp -r "$E2E_WORK"/shots "$E2E_WORK"/*.log "$E2E_KEEP_ON_FAILURE"/ 2>/dev/null || true
    e2e_log "screenshots and logs kept in $E2E_KEEP_ON_FAILURE"
  fi
  local mount
  for mount in "${E2E_UNMOUNT[@]}"; do
    umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
  done
  rm -rf "$E2E_WORK" "${E2E_REMOVE[@]}"
  exit "$status"
}

# Paths that e2e_end removes besides the work folder, and mounts it
# unmounts first.
E2E_REMOVE=()
E2E_UNMOUNT=()

# Remembers a process for e2e_end.
e2e_track() { echo "$1" >>"$E2E_WORK/pids"; }

# Makes the work folder, the cleanup trap and the watchdog. $1: time budget
# in seconds (0: none).
e2e_begin() {
  local budget=${1:-0}
  E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/quarn-e2e.XXXXXX")
  mkdir -p "$E2E_WORK/shots" "$E2E_WORK/runtime"
  chmod 700 "$E2E_WORK/runtime"
  : >"$E2E_WORK/pids"
  trap e2e_end EXIT
  trap 'e2e_log "interrupted"; exit 1' INT TERM
  local parent=$$ work=$E2E_WORK
  (
    # The watchdog: no trap of the caller's, and its own sleeps only.
    trap - EXIT INT
    trap 'exit 0' TERM
    start=$SECONDS
    while kill -0 "$parent" 2>/dev/null; do
      if [ "$budget" -gt 0 ] && [ $((SECONDS - start)) -ge "$budget" ]; then
        echo "FAIL: over the time budget of $budget s" >&2
        kill -TERM "$parent" 2>/dev/null
        # The caller's trap ends the processes; if it cannot, do it here.
        sleep 5 &
        wait $! || true
        break
      fi
      sleep 0.2 &
      wait $! || true
    done
    if [ -f "$work/pids" ]; then
      while read -r pid; do kill -KILL "$pid" 2>/dev/null; done <"$work/pids"
    fi
    kill -0 "$parent" 2>/dev/null || rm -rf "$work"
  ) &
  E2E_WATCHDOG=$!
}

# Starts Xvfb on a free display number and exports DISPLAY and the settings
# that keep Qt to itself (no session bus, no Wayland, a private runtime
# folder).
e2e_start_x() {
  local i
  Xvfb -displayfd 3 -screen 0 "$E2E_SCREEN" -nolisten tcp -noreset \
    3>"$E2E_WORK/display" >"$E2E_WORK/xvfb.log" 2>&1 &
  E2E_XVFB=$!
  e2e_track "$E2E_XVFB"
  for i in $(seq 100); do
    grep -q . "$E2E_WORK/display" 2>/dev/null && break
    kill -0 "$E2E_XVFB" 2>/dev/null || e2e_fail "Xvfb did not start: $(cat "$E2E_WORK/xvfb.log")"
    sleep 0.1
  done
  grep -q . "$E2E_WORK/display" || e2e_fail "Xvfb gave no display number within 10 s"
  DISPLAY=":$(head -n1 "$E2E_WORK/display")"
  export DISPLAY
  export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$E2E_WORK/runtime"
  export DBUS_SESSION_BUS_ADDRESS=disabled: LC_ALL=C.UTF-8
  # No drive beneath is known, whatever this machine's are: its note would
  # add a box after a run that the scripts do not expect.
  export QUARN_SYSFS=/nonexistent/quarn-sysfs
  # The report of each run is kept in the test's own folder, never in the
  # user's home.
  export XDG_STATE_HOME="$E2E_WORK/state"
  unset WAYLAND_DISPLAY SESSION_MANAGER QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI
  e2e_log "Xvfb on $DISPLAY"
}

# e2e_spawn NAME DIR PROGRAM ARGS...: starts a program in DIR with its
# output in $E2E_WORK/NAME.log; sets E2E_PID.
e2e_spawn() {
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && exec "$@") >"$E2E_WORK/$name.log" 2>&1 &
  E2E_PID=$!
  e2e_track "$E2E_PID"
}

# e2e_find_window NAME_REGEX: the id of the visible window of that name,
# waiting up to 10 s for it.
e2e_find_window() {
  local id
  id=$(timeout 10 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1) ||
    true
  [ -n "$id" ] || e2e_fail "no window named '$1' within 10 s"
  echo "$id"
}

# e2e_geometry ID: sets WX WY WW WH to the window's place and size. With
# no window manager the window has no frame: its place is its client's.
e2e_geometry() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
}

# e2e_wait_line FILE REGEX [SECONDS]: waits until FILE has a line matching.
e2e_wait_line() {
  local file=$1 regex=$2 limit=${3:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    grep -Eq "$regex" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  e2e_fail "no line matching '$regex' in $(basename "$file") within $limit s: $(tr '\n' '|' <"$file")"
}

# e2e_shot FILE [X Y W H]: a screenshot of the whole screen, or of the
# rectangle given.
e2e_shot() {
  local file=$1
  if [ $# -ge 5 ]; then
    import -window root -crop "${4}x${5}+${2}+${3}" +repage "$file"
  else
    import -window root "$file"
  fi
}

# The main window's size, without a frame (there is no window manager).
E2E_MAIN_W=273 E2E_MAIN_H=405

# e2e_shot_window FILE: a screenshot of the main window, at WX,WY as
# e2e_geometry left them.
e2e_shot_window() { e2e_shot "$1" "$WX" "$WY" "$E2E_MAIN_W" "$E2E_MAIN_H"; }

# Clicks the middle of WIPE OUT (client 81,345, 111 x 40) in the main window
# at WX,WY.
e2e_click_wipe_out() { xdotool mousemove $((WX + 81 + 55)) $((WY + 345 + 20)) click 1; }

# e2e_pixel FILE X Y: prints "R G B" of one pixel.
e2e_pixel() {
  local hex
  hex=$(convert "$1" -crop "1x1+$2+$3" +repage -depth 8 -format '%[hex:u]' info:)
  echo "$((16#${hex:0:2})) $((16#${hex:2:2})) $((16#${hex:4:2}))"
}

# e2e_near "R G B" "R G B" TOLERANCE: true when every channel is within
# the tolerance.
e2e_near() {
  local a b tol=$3 i d
  read -r -a a <<<"$1"
  read -r -a b <<<"$2"
  for i in 0 1 2; do
    d=$((a[i] - b[i]))
    [ "${d#-}" -le "$tol" ] || return 1
  done
}

# e2e_drag_to SRC_X SRC_Y DST_X DST_Y: presses the left button at the source,
# moves the pointer to the target in steps, and leaves the button down.
e2e_drag_to() {
  local sx=$1 sy=$2 dx=$3 dy=$4 i
  xdotool mousemove "$sx" "$sy"
  xdotool mousedown 1
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((sx + (dx - sx) * i / 8)) $((sy + (dy - sy) * i / 8))
    sleep 0.03
  done
  xdotool mousemove $((dx + 1)) $((dy + 1))
  sleep 0.03
  xdotool mousemove "$dx" "$dy"
}

# e2e_since_drag LOG N: the drag source's lines from its Nth drag on.
e2e_since_drag() { awk -v n="$2" '/^drag started/ { c++ } c >= n' "$1"; }

# e2e_drop SOURCE_LOG SRC_X SRC_Y DST_X DST_Y [N]: the drag source's Nth
# drag (default 1), from the source to the target. Releases the button only
# once the target has accepted (the source's last "action" line of this drag
# says copy), then waits until the drag has finished with a copy.
e2e_drop() {
  local log=$1 n=${6:-1} i
  e2e_drag_to "$2" "$3" "$4" "$5"
  for ((i = 0; i < 200; i++)); do
    [ "$(e2e_since_drag "$log" "$n" | grep '^action ' | tail -n1)" = "action copy" ] && break
    sleep 0.05
  done
  if [ "$i" = 200 ]; then
    xdotool mouseup 1
    e2e_fail "the drop target did not accept the drag within 10 s: $(tr '\n' '|' <"$log")"
  fi
  xdotool mouseup 1
  for ((i = 0; i < 200; i++)); do
    e2e_since_drag "$log" "$n" | grep -q '^drag finished' && break
    sleep 0.05
  done
  [ "$i" -lt 200 ] || e2e_fail "the drag did not finish within 10 s: $(tr '\n' '|' <"$log")"
  e2e_since_drag "$log" "$n" | grep -qx 'drag finished copy' ||
    e2e_fail "the drop was refused: $(tr '\n' '|' <"$log")"
}

# The rows of the list area in the main window's screenshot PICTURE
# (client 14..249 wide, 10..329 high, clear of the caret at the left edge)
# that hold text, as groups of adjacent rows: one group a line.
e2e_text_lines() {
  convert "$1" -crop 236x320+14+10 +repage -scale '1x320!' -depth 8 txt:- |
    awk -F'[(),]+' 'NR > 1 {
        text = ($3 > 2 || $4 < 186 || $4 > 190 || $5 < 182 || $5 > 186)
        if (text && !inside) lines++
        inside = text
      } END { print lines + 0 }'
}

# --- The free-space fill from the window, on a file system of its own.

# e2e_private_mounts "$0" "$@": as root, runs the calling script again in a
# mount namespace of its own, so that a mount made there is gone with it
# however the script ends; skips (77) when not root or when the kernel will
# not give a namespace. Call it first.
e2e_private_mounts() {
  [ -n "${E2E_IN_MOUNT_NAMESPACE:-}" ] && return 0
  if [ "$(id -u)" != 0 ]; then
    e2e_log "SKIP: needs root, for a loop-mounted file system to fill"
    exit 77
  fi
  e2e_need unshare losetup mkfs.ext4 mount
  if ! unshare -m --propagation private true 2>/dev/null; then
    e2e_log "SKIP: the kernel gives no mount namespace here"
    exit 77
  fi
  E2E_IN_MOUNT_NAMESPACE=1 exec unshare -m --propagation private "$@"
}

# e2e_loop_ext4 MIB DIR: an ext4 image of MIB MiB in the work folder,
# loop-mounted on DIR (made here) and unmounted by e2e_end. Skips (77)
# where no loop device can be had.
e2e_loop_ext4() {
  local mib=$1 dir=$2 image
  image=$E2E_WORK/$(basename "$dir").img
  truncate -s "${mib}M" "$image"
  mkfs.ext4 -q -F -m 0 "$image" || e2e_fail "mkfs.ext4 failed"
  mkdir -p "$dir"
  if ! mount -o loop "$image" "$dir" 2>"$E2E_WORK/mount.log"; then
    e2e_log "SKIP: no loop device to mount the image: $(cat "$E2E_WORK/mount.log")"
    exit 77
  fi
  E2E_UNMOUNT+=("$dir")
}

# e2e_free DIR: the bytes free to this user on DIR's file system.
e2e_free() { stat -f -c '%a %S' "$1" | awk '{ printf "%d", $1 * $2 }'; }

# The command prefix that delays every pwrite64 of the program it runs by
# $1 microseconds, in all its threads: a slow disk as the program sees it.
# Nothing else of the program is stopped (seccomp filters the calls traced).
e2e_delayed_writes() {
  E2E_DELAYED=(strace -f -qq --seccomp-bpf -o /dev/null -e trace=pwrite64
    -e "inject=pwrite64:delay_exit=$1")
}

# e2e_right_click X Y: moves the pointer there and clicks the right button.
# (mousemove --sync would wait for good when the pointer is there already.)
e2e_right_click() {
  xdotool mousemove "$1" "$2"
  sleep 0.1
  xdotool click 3
}

# e2e_start_fill WINDOW DIR: asks the window to wipe the free space of DIR,
# as a user does: the context menu, "Wipe free space...", the folder typed
# into the dialog. E2E_FILL_START: the time of the key that starts it.
e2e_start_fill() {
  local win=$1 dir=$2 dialog
  e2e_right_click $((WX + 100)) $((WY + 100))
  sleep 0.3
  xdotool key s
  dialog=$(e2e_find_window '^Wipe the free space of the disk holding$')
  xdotool windowfocus --sync "$dialog" key ctrl+a
  xdotool type --delay 10 "$dir"
  sleep 0.3
  # Return also closes the completer's list, if it shows, and goes on to
  # the dialog.
  xdotool windowfocus --sync "$dialog"
  E2E_FILL_START=$EPOCHREALTIME
  xdotool key Return
}
