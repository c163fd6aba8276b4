#!/usr/bin/env bash
# "Shred with Quarn" right-clicked in a real file manager: one row of the
# table below a run. As an unprivileged user (nobody) with a private HOME
# and XDG folders, in a private Xvfb with a private session bus and
# openbox, with Quarn's window open: the file manager shows a folder
# holding a file of a hostile name and a subfolder; both are selected, the
# context menu opened and "Shred with Quarn" chosen through AT-SPI
# (drive.py); Quarn's list must then hold exactly the file and the
# subfolder as a folder entry. Nothing is wiped. The build is installed
# into a staging folder first, and the file manager reads the actions from
# there (XDG_DATA_DIRS), quarn from its PATH.
#
#   shred_with.sh ROW BUILD_DIR
#
# Runs in a private PID namespace, so that nothing it started outlives it.
# Exit status: 0 passed, 1 failed, 77 skipped (not root, or a program
# missing: scripts/setup-deps --filemanagers installs those of the rows in
# tests/filemanagers/CMakeLists.txt).
set -euo pipefail
row=$1 build=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

# ROW: the programs it needs, and how its window is opened on a folder.
declare -A needs=(
  [pcmanfm]="pcmanfm"
  [thunar]="thunar"
  [caja]="caja /usr/lib/x86_64-linux-gnu/caja/extensions-2.0/libcaja-actions-menu.so"
  [nautilus]="nautilus /usr/lib/x86_64-linux-gnu/nautilus/extensions-4/libnautilus-python.so"
  [nemo]="nemo"
  [pcmanfm-qt]="pcmanfm-qt"
  [dolphin]="dolphin"
)
declare -A opens=(
  [pcmanfm]="pcmanfm --no-desktop"
  [thunar]="thunar"
  [caja]="caja --no-desktop --browser"
  [nautilus]="nautilus --new-window"
  [nemo]="nemo"
  [pcmanfm-qt]="pcmanfm-qt"
  [dolphin]="dolphin"
)
[ -n "${needs[$row]:-}" ] || { echo "no row $row" >&2; exit 2; }

skip() {
  echo "SKIP: $*" >&2
  exit 77
}

if [ -z "${QUARN_FM_INNER:-}" ]; then
  [ "$(id -u)" = 0 ] || skip "needs root, to run as another user in a PID namespace of its own"
  missing=()
  for program in ${needs[$row]} Xvfb openbox dbus-daemon dbus-send xprop xdotool setpriv unshare /usr/bin/python3; do
    if [[ $program == /* ]]; then
      [ -e "$program" ] || missing+=("$program")
    else
      command -v "$program" >/dev/null || missing+=("$program")
    fi
  done
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=(python3-pyatspi)
  [ ${#missing[@]} = 0 ] ||
    skip "$row cannot be tried: missing ${missing[*]} (scripts/setup-deps --filemanagers installs those of the rows in the table)"
  unshare -p -f --kill-child --mount-proc true 2>/dev/null || skip "no PID namespace here"

  work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-fm.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work"
  DESTDIR=$work/stage cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; exit 1; }
  chmod -R a+rX "$work/stage"
  # The inner part runs as nobody, who may not reach this script where the
  # sources lie (a clone in a folder of mode 0700): it runs from a copy.
  mkdir -m 755 "$work/bin"
  install -m 755 "$0" "$here/drive.py" "$work/bin/"
  # A desktop program driven through its accessibility tree can miss a key
  # while it settles: a row that did not list the items is tried once more,
  # in a fresh session, and says so. Anything wiped (3) is never tried again.
  for try in 1 2; do
    status=0
    rm -rf "$work/home" "$work/run"
    mkdir -m 700 "$work/home" "$work/run"
    chown 65534:65534 "$work/home" "$work/run"
    QUARN_FM_INNER=1 QUARN_FM_WORK=$work unshare -p -f --kill-child --mount-proc \
      setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env -- \
      env QUARN_FM_INNER=1 QUARN_FM_WORK="$work" PATH="$PATH" "$work/bin/shred_with.sh" "$row" "$work" ||
      status=$?
    [ "$status" = 1 ] && [ "$try" = 1 ] || break
    echo "$row: the first try failed (above); trying once more in a fresh session" >&2
  done
  exit "$status"
fi

# --- As nobody, in the namespace.
work=$QUARN_FM_WORK
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share \
  XDG_CACHE_HOME=$HOME/.cache XDG_STATE_HOME=$HOME/.local/state \
  XDG_RUNTIME_DIR=$HOME/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export PATH=$work/stage/usr/bin:$PATH
export XDG_DATA_DIRS=$work/stage/usr/share:/usr/local/share:/usr/share
export LANG=C.UTF-8 LC_ALL=C.UTF-8 SHELL=/bin/sh
# GTK 4 (GNOME Files) draws through OpenGL, here Mesa's software renderer,
# and then never read the folder (its view stayed on "Loading...", its main
# thread busy drawing); drawn with cairo, it shows the folder at once.
export GSK_RENDERER=cairo
# Accessibility on: GTK 2 through its modules, Qt through the variable.
export GTK_MODULES=gail:atk-bridge QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
export QT_QPA_PLATFORM=xcb QUARN_SYSFS=/nonexistent/quarn-sysfs
log() { printf '[%s] %s: %s\n' "$(date +%T)" "$row" "$*" >&2; }
fail() {
  log "FAIL: $*"
  for file in "$work"/run/*.log; do
    [ -f "$file" ] && { echo "--- $(basename "$file")"; tail -n 20 "$file"; } >&2
  done
  exit 1
}

# The folder shown: a file of a hostile name and a subfolder, nothing else.
pick=$HOME/pick
hostile="it's \"\$HOME\" back\\slash -rf café"
mkdir -p "$pick/sub folder"
echo keep >"$pick/$hostile"
echo keep >"$pick/sub folder/inner"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/run/display" >"$work/run/xvfb.log" 2>&1 &
for _ in $(seq 100); do grep -q . "$work/run/display" 2>/dev/null && break; sleep 0.1; done
grep -q . "$work/run/display" || fail "Xvfb gave no display"
export DISPLAY=":$(head -n1 "$work/run/display")"
DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --print-address) ||
  fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS
openbox >"$work/run/openbox.log" 2>&1 &
# Qt 5 programs find the accessibility bus only through the root window.
if [ "$row" = pcmanfm-qt ] || [ "$row" = dolphin ]; then
  a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress) || fail "no accessibility bus"
  xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "${a11y//[[:space:]]/}"
fi
quarn >"$work/run/quarn.log" 2>&1 &
sleep 1
log "Xvfb on $DISPLAY, openbox and Quarn started"
started=$SECONDS
(cd "$pick" && exec ${opens[$row]} "$pick") >"$work/run/filemanager.log" 2>&1 &
fm=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$fm" 2>/dev/null | tail -n1) || true
[ -n "$window" ] || window=$(xdotool search --onlyvisible --name pick 2>/dev/null | tail -n1) || true
[ -n "$window" ] || fail "no window of $row within 30 s"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
# GNOME Files' view takes the keys only once clicked: an empty place in it.
[ "$row" != nautilus ] || xdotool mousemove --window "$window" 600 450 click 1
log "the window of $row is up after $((SECONDS - started)) s"
/usr/bin/python3 "$here/drive.py" "$row" "$pick" "$pick/$hostile" "$pick/sub folder/" ||
  fail "the right-click in $row did not list the two items"
[ "$(cat "$pick/$hostile")" = keep ] && [ -f "$pick/sub folder/inner" ] ||
  { log "FAIL: something was wiped"; exit 3; }
log "PASS after $((SECONDS - started)) s"
