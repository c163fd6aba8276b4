#!/bin/bash
# Checks, as root and without loop devices, what quarn-shred refuses before
# it changes anything, that it flushes a file's folder, and how it ends when
# the kernel will not give it what it needs. Sections:
#
#   removal   files whose name the user cannot remove from its folder, two
#             in each folder: their renames then come after their patterns
#             (see -j in quarn-shred(1)), so a refusal that comes too late
#             shows as changed bytes. As user nobody, a folder of root's,
#             and a sticky folder where neither the folder nor the file is
#             nobody's; as root, an append-only folder (root passes every
#             permission check, not the flag). Each must be refused (exit 1,
#             "cannot remove it from its folder: ...") with its name and
#             bytes unchanged and no temporary name made. Nobody's own
#             folder, and nobody's file in the sticky folder, show that the
#             refusal is not blanket: destroyed, exit 0.
#   kernel    /proc/PID/comm of a child of this test, and a setting of a
#             cgroup made here, must be refused with "not a file on a disk"
#             and keep their values ("sleep", "max"). Both are harmless
#             targets should the refusal ever go.
#   memory    --free-space on a tmpfs and on a ramfs must end at once with
#             exit 1, saying that the file system keeps its files in memory,
#             and fill nothing. The memory each takes is watched while it
#             runs; a ramfs never says full, so a fill that has taken 64 MiB
#             or runs 30 s is killed, and fails.
#   flush     under strace -y: with -j 1, the folder is flushed after the
#             last rename and before the first write of a pattern, and again
#             after the delete; with 20 files of one folder shredded
#             together, the last delete is followed by a flush of the folder.
#   failing   one kind of call fails every time (strace fault injection): the
#             signal descriptor, the wake-up descriptor, thread creation,
#             the wait. Each run must end within 20 s, exit 1 and say why;
#             each file is then untouched, destroyed, or left partly
#             overwritten (under its name or a temporary one) where a
#             message says.
#
# Usage: refusals.sh PATH/TO/quarn-shred     (needs root; 77 = skipped)
set -u
# shellcheck source=tests/device/lib.sh
. "$(dirname "$0")/lib.sh"

given_bin=${1:?usage: $0 PATH/TO/quarn-shred}
readonly MIB=$((1 << 20)) NOBODY=65534

fail() { echo "FAIL: $case_name: $*"; failed=1 case_failed=1; }
note() { echo "NOTE: $case_name: $*"; }

need_root setpriv strace timeout chattr findmnt sha256sum mountpoint stat
strace -f -o /dev/null true 2>/dev/null || skip "strace cannot trace a process here"

top=$(mktemp -d "${TMPDIR:-/tmp}/quarn-refusals.XXXXXX") || exit 1
chmod 755 "$top" # user nobody must reach the folders below
mem=$top/mem     # where a tmpfs or ramfs is mounted
append_only=""   # a folder marked append-only
sleeper=""       # the child whose /proc/PID/comm is offered
cgroup=""        # the cgroup made here
fill_pid=""      # a --free-space run

teardown() {
    if [[ -n $fill_pid ]]; then
        kill -KILL "$fill_pid" 2>/dev/null
        wait "$fill_pid" 2>/dev/null
        fill_pid=""
    fi
    unmount "$mem"
    [[ -z $append_only ]] || chattr -a "$append_only" 2>/dev/null
    append_only=""
    if [[ -n $sleeper ]]; then
        kill "$sleeper" 2>/dev/null
        wait "$sleeper" 2>/dev/null
        sleeper=""
    fi
    [[ -z $cgroup ]] || rmdir "$cgroup" 2>/dev/null || echo "cannot remove the cgroup $cgroup"
    cgroup=""
}
clean_up_on_exit

copy_for_everyone "$given_bin"

checksum() { sha256sum <"$1"; }
verdict() { ((case_failed == 0)) && echo pass || echo FAIL; }
# Makes COUNT files of random bytes, FOLDER/secret-1 and on, and sets
# `files` to their names and `sums` to their checksums.
make_files() {
    local folder=$1 count=$2 i
    files=() sums=()
    for ((i = 1; i <= count; i++)); do
        head -c 262144 /dev/urandom >"$folder/secret-$i" || exit 1
        files+=("$folder/secret-$i")
        sums+=("$(checksum "$folder/secret-$i")")
    done
}
# Fails unless file I of `files` still has its name and its bytes.
check_untouched() {
    local i=$1
    if [[ ! -f ${files[i]} ]]; then
        fail "${files[i]} is no longer there under its name"
    elif [[ $(checksum "${files[i]}") != "${sums[i]}" ]]; then
        fail "the bytes of ${files[i]} changed"
    fi
}
# Fails unless the first reason given for NAME begins with PREFIX.
check_reason() {
    local reason
    reason=$(reasons_for "$1" | head -n 1)
    [[ $reason == "$2"* ]] || fail "expected 'quarn-shred: $1: $2...'"
}

failed=0
results=()
started=$SECONDS

# --- removal: names this user cannot remove -----------------------------------
as_nobody=(setpriv --reuid="$NOBODY" --regid="$NOBODY" --clear-groups)
#                folder       file
#  case          owner mode   owner mode  flag  runs as  outcome
removal_cases=(
    "root-folder   0     0755  $NOBODY 0644  -   nobody   refused"
    "sticky-other  1234  1777  4321    0666  -   nobody   refused"
    "append-only   0     0755  0       0644  a   root     refused"
    "own-folder    $NOBODY 0755 $NOBODY 0644 -   nobody   destroyed"
    "sticky-own    1234  1777  $NOBODY 0644  -   nobody   destroyed"
)
for row in "${removal_cases[@]}"; do
    read -r case_name dir_owner dir_mode file_owner file_mode flag user outcome <<<"$row"
    attr=""
    [[ $flag == - ]] || attr=" (chattr +$flag)"
    echo "=== $case_name: a folder of uid $dir_owner, mode $dir_mode$attr, two files of uid $file_owner, mode $file_mode, as $user"
    case_failed=0 case_start=$SECONDS
    dir=$top/$case_name
    mkdir "$dir" || exit 1
    make_files "$dir" 2
    chown "$file_owner:$file_owner" "${files[@]}" && chmod "$file_mode" "${files[@]}" &&
        chown "$dir_owner:$dir_owner" "$dir" && chmod "$dir_mode" "$dir" || exit 1
    if [[ $flag != - ]]; then
        if ! chattr "+$flag" "$dir" 2>/dev/null; then
            note "chattr +$flag is not taken on $(stat -f -c %T "$dir"): not run"
            results+=("$case_name|not run|chattr +$flag refused|0s")
            continue
        fi
        append_only=$dir
    fi
    shred_prefix=()
    [[ $user == root ]] || shred_prefix=("${as_nobody[@]}")
    run_shred "${files[@]}"
    shred_prefix=()
    left=$(temporary_names "$dir")
    teardown
    if [[ $outcome == refused ]]; then
        ((status == 1)) || fail "quarn-shred exited $status, not 1"
        for i in "${!files[@]}"; do
            check_reason "${files[i]}" "cannot remove it from its folder: "
            check_untouched "$i"
        done
    else
        ((status == 0)) || fail "quarn-shred exited $status, not 0"
        for file in "${files[@]}"; do
            [[ ! -e $file ]] || fail "$file is still there"
        done
    fi
    [[ -z $left ]] || fail "left in the folder: $left"
    results+=("$case_name|$(verdict)|exit $status|$((SECONDS - case_start))s")
done

# --- kernel: files of the kernel's own file systems ---------------------------
case_name=proc case_failed=0 case_start=$SECONDS
echo "=== $case_name: /proc/PID/comm of a child"
sleep 60 &
sleeper=$!
comm=/proc/$sleeper/comm
run_shred "$comm"
((status == 1)) || fail "quarn-shred exited $status, not 1"
check_reason "$comm" "not a file on a disk"
value=$(cat "$comm")
[[ $value == sleep ]] || fail "the child's name is now '$value', not 'sleep'"
teardown
results+=("$case_name|$(verdict)|exit $status; comm '$value'|$((SECONDS - case_start))s")

case_name=cgroup case_failed=0 case_start=$SECONDS
echo "=== $case_name: cgroup.max.descendants of a cgroup made here"
cgroup_root=$(findmnt -n -t cgroup2 -o TARGET | head -n 1)
if [[ -z $cgroup_root ]]; then
    note "no cgroup2 file system is mounted: not run"
    results+=("$case_name|not run|no cgroup2 mount|0s")
elif ! mkdir "$cgroup_root/quarn-test.$$" 2>/dev/null; then
    note "cannot make a cgroup in $cgroup_root: not run"
    results+=("$case_name|not run|mkdir refused in $cgroup_root|0s")
else
    cgroup=$cgroup_root/quarn-test.$$
    setting=$cgroup/cgroup.max.descendants
    run_shred "$setting"
    ((status == 1)) || fail "quarn-shred exited $status, not 1"
    check_reason "$setting" "not a file on a disk"
    value=$(cat "$setting")
    [[ $value == max ]] || fail "the setting is now '$value', not 'max'"
    teardown
    [[ ! -e $cgroup_root/quarn-test.$$ ]] || fail "FIXTURE: the cgroup is still there"
    results+=("$case_name|$(verdict)|exit $status; setting '$value'|$((SECONDS - case_start))s")
fi

# --- memory: --free-space where no disk is beneath -----------------------------
# The bytes a tmpfs holds, from the file system itself; a ramfs counts
# nothing, but its pages are the kernel's unevictable ones.
# shellcheck disable=SC2317 # called through $holds
tmpfs_bytes() { echo $(($(stat -f -c '(%b - %f) * %S' "$mem"))); }
# shellcheck disable=SC2317
ramfs_bytes() {
    local key value rest
    while read -r key value rest; do
        [[ $key == Unevictable: ]] && echo $((value * 1024)) && return
    done </proc/meminfo
}
#            case   mount options  how much it holds  may grow by
memory_cases=("tmpfs  size=64m  tmpfs_bytes  0"
              "ramfs  mode=755  ramfs_bytes  $((16 * MIB))")
for row in "${memory_cases[@]}"; do
    read -r case_name options holds may_grow <<<"$row"
    echo "=== $case_name: --free-space"
    case_failed=0 case_start=$SECONDS
    mkdir -p "$mem"
    if ! mount -t "$case_name" -o "$options" quarn-refusals "$mem"; then
        note "cannot mount a $case_name: not run"
        results+=("$case_name|not run|mount refused|0s")
        continue
    fi
    held_before=$($holds) grew=0 timed_out=""
    echo "+ $shred_bin --free-space $mem"
    "$shred_bin" --free-space "$mem" >"$top/out" 2>"$top/err" &
    fill_pid=$!
    while running "$fill_pid"; do
        now=$(($($holds) - held_before))
        ((now > grew)) && grew=$now
        if ((now > 64 * MIB)) || ((SECONDS - case_start >= 30)); then
            timed_out="killed after $((SECONDS - case_start)) s with $((now / MIB)) MiB taken"
            kill -KILL "$fill_pid"
            break
        fi
        sleep 0.01
    done
    wait "$fill_pid"
    status=$?
    fill_pid=""
    held_after=$($holds)
    show_output
    echo "held: $held_before bytes before, $held_after after, at most $grew more while it ran"
    if [[ -n $timed_out ]] || ((status != 1)); then
        fail "quarn-shred exited $status${timed_out:+ ($timed_out)}, not 1 at once"
    fi
    reasons_for "$mem" | grep -q -F "keeps its files in memory" ||
        fail "no line 'quarn-shred: $mem: ...keeps its files in memory...'"
    ! grep -q "given back" "$top/out" "$top/err" || fail "says the free space was given back"
    ((grew <= may_grow)) || fail "it took $grew bytes of the $case_name while it ran"
    if [[ $case_name == tmpfs ]] && ((held_after != held_before)); then
        fail "the tmpfs holds $held_after bytes, $held_before before"
    fi
    teardown
    results+=("$case_name|$(verdict)|exit $status; grew by at most $grew bytes|$((SECONDS - case_start))s")
done

# --- flush: the folder reaches the disk after the renames and the delete ------
# From an strace -f -y log, one line for each call that matters:
#   KIND START DONE
# with the numbers of the log lines where the call starts and returns.
# KIND: rename (in FOLDER), write (to a file in FOLDER), flush (fsync or
# fdatasync of FOLDER itself) and delete (in FOLDER).
folder_events() {
    awk -v dir="$2" '
        # The path of the descriptor that ARGS begin with, from -y: 5</a/b>.
        function path(args,   from) {
            if (args !~ /^[0-9]+</) return ""
            from = index(args, "<") + 1
            return substr(args, from, index(args, ">") - from)
        }
        {
            pid = $1
            rest = substr($0, length($1) + 1)
            sub(/^ +/, "", rest)
            if (rest ~ /^<\.\.\. [a-z0-9_]+ resumed>/) {
                split(rest, word, " ")
                if ((pid, word[2]) in started) {
                    print started[pid, word[2]], NR
                    delete started[pid, word[2]]
                }
                next
            }
            name = rest
            sub(/\(.*/, "", name)
            on = path(substr(rest, length(name) + 2))
            kind = ""
            if (name ~ /^renameat2?$/ && on == dir) kind = "rename"
            else if (name ~ /^(pwrite64|pwritev2?|write)$/ && index(on, dir "/") == 1) kind = "write"
            else if (name ~ /^f(data)?sync$/ && on == dir) kind = "flush"
            else if (name == "unlinkat" && on == dir) kind = "delete"
            if (kind == "") next
            if (rest ~ /<unfinished \.\.\.>$/) started[pid, name] = kind " " NR
            else print kind, NR, NR
        }' "$1"
}
# Whether a flush of the folder starts after the last AFTER call returned
# and, when BEFORE is given, before the first BEFORE call starts.
flushed_between() {
    awk -v after="$2" -v before="${3:-}" '
        $1 == after && $3 > last { last = $3 }
        $1 == before && (first == "" || $2 < first) { first = $2 }
        $1 == "flush" { flush[$2] = 1 }
        END {
            for (line in flush)
                if (line + 0 > last && (before == "" || line + 0 < first)) exit 0
            exit 1
        }' "$1"
}
#             case    files  options
flush_cases=("one     1      -j 1"
             "twenty  20     -")
for row in "${flush_cases[@]}"; do
    read -r case_name count options <<<"$row"
    args=()
    [[ $options == - ]] || read -r -a args <<<"$options"
    echo "=== $case_name: the folder is flushed, $count file(s), ${args[*]:-the default -j}"
    case_failed=0 case_start=$SECONDS
    dir=$top/flush-$case_name
    mkdir "$dir" || exit 1
    make_files "$dir" "$count"
    shred_prefix=(strace -f -y -o "$top/trace"
        -e 'trace=renameat2,unlinkat,fsync,fdatasync,pwrite64,pwritev,pwritev2,write')
    run_shred "${args[@]}" "${files[@]}"
    shred_prefix=()
    folder_events "$top/trace" "$dir" >"$top/events"
    ((status == 0)) || fail "quarn-shred exited $status, not 0"
    [[ -z $(find "$dir" -mindepth 1 -printf x) ]] || fail "left in the folder: $(find "$dir" -mindepth 1 -printf '%f ')"
    for kind in rename write delete; do
        grep -q "^$kind " "$top/events" || fail "FIXTURE: the trace shows no $kind in $dir"
    done
    flushes=$(grep -c '^flush ' "$top/events")
    if [[ $case_name == one ]]; then
        flushed_between "$top/events" rename write ||
            fail "no fsync of the folder between its last rename and the first write of a pattern"
    fi
    flushed_between "$top/events" delete ||
        fail "no fsync of the folder after its last delete"
    if ((case_failed)); then
        echo "the last calls on the folder, with the lines of the log where they start and return:"
        tail -n 16 "$top/events" | sed 's/^/    /'
    fi
    results+=("$case_name|$(verdict)|exit $status; $flushes fsync of the folder|$((SECONDS - case_start))s")
done

# --- failing: calls that fail every time --------------------------------------
#               case       strace's fault injection
failing_cases=("signalfd   signalfd4:error=EMFILE"
               "eventfd    eventfd2:error=EMFILE"
               "threads    clone3,clone:error=EAGAIN"
               "wait       ?poll,?ppoll:error=EBADF")
for row in "${failing_cases[@]}"; do
    read -r case_name inject <<<"$row"
    echo "=== $case_name: every $inject"
    case_failed=0 case_start=$SECONDS
    dir=$top/failing-$case_name
    mkdir "$dir" || exit 1
    make_files "$dir" 3
    # strace's own fork before it runs quarn-shred is not traced. After the
    # time is up, the whole group (strace and quarn-shred) gets SIGTERM,
    # then SIGKILL.
    shred_prefix=(timeout -k 5 20 strace -f -o /dev/null -e "inject=$inject")
    run_shred "${files[@]}"
    shred_prefix=()
    if ((status == 124 || status == 137)); then
        fail "still running after 20 s"
    else
        ((status == 1)) || fail "quarn-shred exited $status, not 1"
    fi
    grep -q '^quarn-shred: ' "$top/err" || fail "no message on standard error"
    fates=""
    for i in "${!files[@]}"; do
        if [[ ! -e ${files[i]} ]]; then
            fates+="gone "
        elif [[ $(checksum "${files[i]}") == "${sums[i]}" ]]; then
            fates+="kept "
        else
            # Files of one folder in flight are renamed after their
            # patterns: one stopped midway is partly overwritten under its
            # own name, and its message must say so.
            reasons_for "${files[i]}" | grep -q 'left as .*, partly overwritten' ||
                fail "${files[i]} changed and no message says it was left partly overwritten"
            fates+="partly "
        fi
    done
    for name in $(temporary_names "$dir"); do
        grep -q -F "$dir/$name" "$top/err" || fail "$name is left in the folder and no message names it"
        fates+="$name "
    done
    results+=("$case_name|$(verdict)|exit $status; files: $fates|$((SECONDS - case_start))s")
done

echo
echo "=== results ($((SECONDS - started))s)"
for row in "case|result|figures|time" "${results[@]}"; do
    IFS='|' read -r c1 c2 c3 c4 <<<"$row"
    printf '%-13s %-7s %-5s %s\n' "$c1" "$c2" "$c4" "$c3"
done
((failed == 0)) && echo "PASS"
exit "$failed"
