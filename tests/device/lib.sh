# shellcheck shell=bash disable=SC2154 # $shred_bin, $top, $marker: set by the test
# Pieces shared by the tests that run as root, on loop devices or not;
# sourced, not run. They expect $shred_bin (the quarn-shred under test) and
# $top (the test's temporary folder) to be set, MARKER_LEN for new_marker,
# $marker for count_markers, and a teardown function for clean_up_on_exit.

skip() { echo "SKIP: $*"; exit 77; }

# Skips unless every TOOL is installed.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup-deps installs it)"
    done
}

# Skips unless running as root with every TOOL installed.
need_root() {
    [[ $EUID -eq 0 ]] || skip "this test needs root: not running as root"
    need_tools "$@"
}

# Skips unless loop devices can be had (root, /dev/loop-control) and every
# TOOL is installed.
need_loop_devices() {
    [[ $EUID -eq 0 ]] || skip "loop devices cannot be had here: not running as root"
    [[ -e /dev/loop-control ]] || skip "loop devices cannot be had here: no /dev/loop-control"
    need_tools "$@"
}

# On any exit: the test's teardown, then $top removed.
clean_up_on_exit() {
    trap 'teardown; rm -rf "$top"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

unmount() { ! mountpoint -q "$1" || umount "$1" 2>/dev/null || umount -l "$1"; }

# Detaches $loop, if set, and clears it.
detach_loop() {
    # A signal may come between the detach and the line after it.
    [[ -z $loop ]] || losetup -d "$loop" 2>/dev/null || ! losetup "$loop" >/dev/null 2>&1 ||
        echo "cannot detach $loop"
    loop=""
}

# A marker that appears nowhere else: MARKER_LEN letters and digits.
new_marker() {
    local m=QUARN
    while ((${#m} < MARKER_LEN)); do
        m+=$(head -c 64 /dev/urandom | tr -dc 'A-Za-z0-9')
    done
    echo "${m:0:MARKER_LEN}"
}

# How many times $marker is found in FILE. -z splits at NUL bytes, so the
# zero-filled parts of an image are many empty lines, not one huge one.
count_markers() { grep -a -z -o -F -- "$marker" "$1" | tr -cd '\0' | wc -c; }

# Whether process PID still runs (not yet ended, or ended but not waited for).
running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [[ ${stat%% *} != [ZX] ]]
}

# The temporary names left in FOLDER, on one line.
temporary_names() { find "$1" -maxdepth 1 -name 'XOMADRUL.*' -printf '%f '; }

# What quarn-shred said on standard error about NAME, one reason a line:
# the rest of each line "quarn-shred: NAME: REASON", with NAME as given or
# in single quotes (a name with characters a shell would take apart).
reasons_for() {
    awk -v plain="quarn-shred: $1: " -v quoted="quarn-shred: '$1': " '
        index($0, plain) == 1 { print substr($0, length(plain) + 1); next }
        index($0, quoted) == 1 { print substr($0, length(quoted) + 1) }' "$top/err"
}

# Sets shred_bin to a copy of quarn-shred at GIVEN that every user can run:
# the build folder may lie where user nobody cannot go (a clone in a folder
# of mode 0700), and a copy in $top (mode 0755) is reached from anywhere.
copy_for_everyone() {
    mkdir -m 755 "$top/bin" && cp "$1" "$top/bin/quarn-shred" &&
        chmod 755 "$top/bin/quarn-shred" || exit 1
    shred_bin=$top/bin/quarn-shred
}

# Shows the exit status in $status and the output in $top/out and $top/err.
show_output() {
    echo "exit status: $status"
    sed 's/^/stdout: /' "$top/out"
    sed 's/^/stderr: /' "$top/err"
}

# Runs quarn-shred on the arguments with its output in $top/out and
# $top/err, shows the command, its exit status and output, and leaves the
# exit status in $status. The array $shred_prefix, when set, holds a
# command that runs quarn-shred (setpriv, strace, timeout).
run_shred() {
    echo "+ ${shred_prefix[*]+${shred_prefix[*]} }$shred_bin $*"
    ${shred_prefix[@]+"${shred_prefix[@]}"} "$shred_bin" "$@" >"$top/out" 2>"$top/err"
    status=$?
    show_output
}
