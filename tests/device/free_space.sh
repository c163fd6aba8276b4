#!/bin/bash
# Checks `quarn-shred --free-space DIR` against what is on the disk and in the
# file system afterwards. Each case runs on a fresh sparse image on a loop
# device.
#
#   btrfs    a file full of a unique marker is shredded: copy-on-write leaves
#            its old copies in the free space (exit 3). The raw image is
#            searched for the marker after the shred (some must be found, or
#            the case proves nothing) and after the fill (none may be left).
#            The image lies in a ramfs, which cannot punch holes: the loop
#            device takes no discard, so only the fill's own writes can have
#            reached the copies, and quarn-shred must not claim that the free
#            blocks were discarded.
#   kill     SIGKILL while the fill runs: nothing is left in the folder and
#   term     the free space is back. SIGTERM: the process ends by SIGTERM and
#            does not say the free space was wiped.
#   root     the fill as root and as user nobody, on ext4 with 5% of its
#   nobody   blocks reserved for root. It must name "the blocks reserved for
#            root" only when not root, and say that the free blocks were
#            discarded only as root (FITRIM needs root); when it says so, the
#            image must be as sparse as before the fill, as the loop device
#            punches a hole for every discard. A plain `dd` as the same user
#            after it shows how far a write can fill the file system and how
#            many free blocks it leaves untouched: the fill must have got as
#            far, and "not reached" must name the free space no write reaches
#            (within 2 MiB: it rounds to MiB). These images are larger
#            (256 MB), so that ext4's own reserve pool (2% of the blocks)
#            stands out from the rounding.
#
# Usage: free_space.sh PATH/TO/quarn-shred     (needs root; 77 = skipped)
set -u
# shellcheck source=tests/device/lib.sh
. "$(dirname "$0")/lib.sh"

shred_bin=${1:?usage: $0 PATH/TO/quarn-shred}
readonly MIB=$((1 << 20)) MARKER_LEN=32 MARKER_BYTES=$((2 << 20))
# 2 MiB of markers: on a 110 MB btrfs the nine passes of a shred then land
# elsewhere and every old copy stays in the free space (a 4 MiB file gets its
# first blocks reused by its own later passes).

fail() { echo "FAIL: $case_name: $*"; failed=1 case_failed=1; }
note() { echo "NOTE: $case_name: $*"; }

need_loop_devices losetup mountpoint truncate mkfs.ext4 mkfs.btrfs setpriv dd stat find

top=$(mktemp -d "${TMPDIR:-/tmp}/quarn-free-space.XXXXXX") || exit 1
chmod 755 "$top" # user nobody must reach the mount point
mnt=$top/mnt
ram=$top/ram # a ramfs for an image whose loop device takes no discard
mkdir "$mnt" "$ram" || exit 1
copy_for_everyone "$shred_bin"
image="" loop="" fill_pid=""

teardown() { # the current case's fill, mount, loop device and image
    if [[ -n $fill_pid ]]; then
        kill -KILL "$fill_pid" 2>/dev/null
        wait "$fill_pid" 2>/dev/null
        fill_pid=""
    fi
    unmount "$mnt"
    detach_loop
    [[ -z $image ]] || rm -f "$image"
    image=""
    unmount "$ram"
}
clean_up_on_exit

# Makes FS on a fresh sparse image of MB megabytes and mounts it on $mnt.
# "nodiscard": the image lies in a ramfs, so that the loop device refuses
# discards (and FITRIM fails). The limit in /sys/block/loopN/queue would do
# too, but the kernel keeps it for the next user of loopN and will not take
# it back.
make_fs() {
    local fs=$1 mb=$2 discard=${3:-}
    image=$top/$case_name.img
    if [[ $discard == nodiscard ]]; then
        mount -t ramfs -o mode=700 quarn-free-space "$ram" || skip "cannot mount a ramfs"
        image=$ram/$case_name.img
    fi
    truncate -s "${mb}M" "$image" || exit 1
    loop=$(losetup --find --show "$image") || skip "loop devices cannot be had here: losetup failed"
    if [[ $discard == nodiscard && $(cat "/sys/block/${loop##*/}/queue/discard_max_bytes") != 0 ]]; then
        fail "FIXTURE: $loop on a ramfs image takes discards"
    fi
    case $fs in
    ext4) mkfs.ext4 -q -F -b 4096 -E lazy_journal_init=0,lazy_itable_init=0,nodiscard "$loop" ;;
    btrfs) mkfs.btrfs -q -f -K "$loop" ;;
    esac >/dev/null 2>&1 || skip "mkfs.$fs failed on $loop"
    mount "$loop" "$mnt" || skip "cannot mount $fs from $loop"
}

verdict() { ((case_failed == 0)) && echo pass || echo FAIL; }

free_blocks() { stat -f -c %f "$mnt"; }
allocated_kib() { echo $(($(stat -c %b "$image") / 2)); } # the image's blocks on the disk below
block_size() { stat -f -c %S "$mnt"; }
# What is left in the mount point, lost+found aside.
left_over() { find "$mnt" -mindepth 1 -maxdepth 1 ! -name lost+found -printf '%f '; }

# The bytes of "free space wiped: N MB", or empty.
written_bytes() {
    sed -n 's/^quarn-shred: .*: free space wiped: \([0-9.]*\) MB of random bytes written, flushed and given back$/\1/p' \
        "$top/out" | awk 'NR == 1 { printf "%d\n", $1 * 1000000 }'
}
# The clauses of "not reached: a; b; c", one a line.
not_reached() {
    sed -n "s/^quarn-shred: .*: not reached: //p" "$top/err" | sed 's/; /\n/g'
}

# What every completed fill prints, whatever the file system.
check_fill_output() {
    local prefix="quarn-shred: $mnt: "
    ((status == 0)) || fail "quarn-shred --free-space exited $status, not 0"
    [[ $(head -n 1 "$top/err") == "quarn-shred: filling the free space of $mnt; other programs may briefly find the disk full" ]] ||
        fail "stderr does not begin with 'quarn-shred: filling the free space of $mnt; ...'"
    [[ -n $(written_bytes) ]] ||
        fail "no '${prefix}free space wiped: N MB of random bytes written, flushed and given back' on stdout"
    not_reached | grep -q -x -F "names kept in the file system's journal or log" ||
        fail "'not reached' does not name the names kept in the journal or log"
    [[ -z $(left_over) ]] || fail "left in the mount point: $(left_over)"
}

failed=0 case_failed=0
results=()
started=$SECONDS

# --- btrfs: the fill reaches the copies a shred leaves ----------------------
case_name=btrfs case_failed=0
echo "=== $case_name: shred a file of $MARKER_BYTES bytes of markers, then fill the free space"
case_start=$SECONDS
make_fs btrfs 110 nodiscard
marker=$(new_marker)
file=$mnt/secret.txt
yes -- "$marker" | tr -d '\n' | head -c $MARKER_BYTES >"$file" && sync -f "$file" || exit 1
run_shred "$file"
((status == 3)) || fail "the shred exited $status, not 3 (deleted, old contents may remain)"
unmount "$mnt"
after_shred=$(count_markers "$image")
echo "markers on the image after the shred: $after_shred (the file held $((MARKER_BYTES / MARKER_LEN)))"
((after_shred > 0)) ||
    fail "FIXTURE: no marker is left after the shred: the fill below would prove nothing"
mount "$loop" "$mnt" || skip "cannot mount btrfs from $loop again"
run_shred --free-space "$mnt"
check_fill_output
not_reached | grep -q -x -F "data still held by snapshots or other copies" ||
    fail "'not reached' does not name the data held by snapshots or other copies"
! grep -q "asked to discard" "$top/out" ||
    fail "says the file system was asked to discard its free blocks, but the loop device takes no discard"
unmount "$mnt"
after_fill=$(count_markers "$image") written=$(written_bytes)
echo "markers on the image after the fill: $after_fill"
((after_fill == 0)) || fail "$after_fill markers are left on the image after the fill"
results+=("$case_name|$(verdict)|markers: $after_shred after the shred, $after_fill after the fill; wrote $((${written:-0} / 1000000)) MB|$((SECONDS - case_start))s")
teardown

# --- a signal while the fill runs -------------------------------------------
#           case  signal  status
sig_cases=("kill  KILL    137"
           "term  TERM    143")
for row in "${sig_cases[@]}"; do
    read -r case_name signal want_status <<<"$row"
    echo "=== $case_name: SIG$signal while the fill runs (ext4, 64 MB)"
    case_start=$SECONDS case_failed=0
    # The fill of 64 MB takes a few tenths of a second; should it end before
    # the signal is sent, the case is run again on a fresh image.
    for attempt in 1 2 3; do
        make_fs ext4 64
        free_before=$(free_blocks)
        "$shred_bin" --free-space "$mnt" >"$top/out" 2>"$top/err" &
        fill_pid=$!
        # Sent once an eighth of the free space is taken.
        lowest=$free_before deadline=$((SECONDS + 20))
        while ((lowest > free_before - free_before / 8 && SECONDS < deadline)) && running "$fill_pid"; do
            lowest=$(free_blocks)
        done
        kill -s "$signal" "$fill_pid" 2>/dev/null
        wait "$fill_pid"
        status=$?
        fill_pid=""
        free_after=$(free_blocks)
        ((status == 0)) || break
        note "attempt $attempt: the fill ended before SIG$signal was sent (lowest free: $lowest of $free_before blocks)"
        ((attempt == 3)) || teardown
    done
    if ((status == 0)); then
        fail "FIXTURE: the fill ended before the signal three times"
        results+=("$case_name|FAIL|the fill always ended before the signal|$((SECONDS - case_start))s")
        teardown
        continue
    fi
    echo "+ $shred_bin --free-space $mnt & ...; kill -s $signal (free space down from $free_before to $lowest blocks)"
    show_output
    echo "free blocks: $free_before before, $free_after after"
    ((status == want_status)) || fail "wait gave $status, not $want_status (ended by SIG$signal)"
    ! grep -q "free space wiped" "$top/out" "$top/err" || fail "says 'free space wiped' though stopped"
    [[ -z $(left_over) ]] || fail "left in the mount point: $(left_over)"
    ((free_after >= free_before - 8)) ||
        fail "the free space is not back: $free_after blocks free, $free_before before"
    results+=("$case_name|$(verdict)|exit $status; free blocks $free_before -> $lowest at the signal -> $free_after|$((SECONDS - case_start))s")
    teardown
done

# --- root and user nobody -----------------------------------------------------
#            case    user   uid    root's blocks named  trim line
user_cases=("root    root   0      no                   yes"
            "nobody  nobody 65534  yes                  no")
for row in "${user_cases[@]}"; do
    read -r case_name user uid names_root trims <<<"$row"
    echo "=== $case_name: the fill as $user (ext4, 256 MB, 5% reserved for root)"
    case_start=$SECONDS case_failed=0
    as_user=()
    ((uid == 0)) || as_user=(setpriv --reuid="$uid" --regid="$uid" --clear-groups)
    make_fs ext4 256
    chmod 1777 "$mnt"
    bsize=$(block_size)

    free_before=$(free_blocks)
    image_before=$(allocated_kib)
    echo "+ ${as_user[*]} $shred_bin --free-space $mnt"
    "${as_user[@]}" "$shred_bin" --free-space "$mnt" >"$top/out" 2>"$top/err"
    status=$?
    free_after=$(free_blocks)
    image_after=$(allocated_kib)
    show_output
    echo "free blocks: $free_before before, $free_after after"
    echo "image: $image_before KiB allocated before, $image_after KiB after"
    check_fill_output
    ((free_after >= free_before - 8)) ||
        fail "the free space is not back: $free_after blocks free, $free_before before"
    root_clause=$(not_reached | grep '^the blocks reserved for root ([0-9]* MiB)$')
    if [[ $names_root == yes ]]; then
        [[ -n $root_clause ]] || fail "'not reached' does not name the blocks reserved for root (N MiB)"
    else
        [[ -z $root_clause ]] || fail "'not reached' names the blocks reserved for root, though run as root"
    fi
    # The loop device punches a hole in the image for every discard: once
    # the free blocks are discarded, the image holds no more than before.
    if [[ $trims == yes ]]; then
        if grep -q -x -F "quarn-shred: $mnt: the file system was asked to discard its free blocks" "$top/out"; then
            ((image_after <= image_before + 8192)) ||
                fail "says the free blocks were discarded, yet the image holds $(((image_after - image_before) >> 10)) MiB more than before the fill"
        else
            fail "no line saying the file system was asked to discard its free blocks"
        fi
    else
        ! grep -q "asked to discard" "$top/out" || fail "says the free blocks were discarded (FITRIM needs root)"
    fi

    # How far a plain write gets, and how many free blocks it cannot touch.
    sync -f "$mnt"
    "${as_user[@]}" dd if=/dev/zero of="$mnt/zero" bs=1M conv=fdatasync 2>"$top/dd" >/dev/null
    dd_bytes=$(stat -c %s "$mnt/zero" 2>/dev/null || echo 0)
    untouched=$(($(free_blocks) * bsize))
    rm -f "$mnt/zero"
    echo "a plain write as $user: $dd_bytes bytes, $((untouched / 1024)) KiB of free space left untouched"
    ((dd_bytes > 100 * MIB)) || { fail "FIXTURE: dd as $user wrote only $dd_bytes bytes"; cat "$top/dd"; }
    written=$(written_bytes)
    ((${written:-0} >= dd_bytes - MIB)) ||
        fail "wrote ${written:-0} bytes, where a plain write as $user gets $dd_bytes in"
    # Every free block is written or named: the MiB figures named in
    # "not reached" must account for what a write leaves untouched.
    named_mib=$(not_reached | sed -n 's/.*(\([0-9]*\) MiB)$/\1/p' | awk '{ s += $1 } END { print s + 0 }')
    unnamed=$((untouched - named_mib * MIB))
    echo "left unwritten: $((untouched / 1024)) KiB; named in 'not reached': $named_mib MiB"
    ((unnamed <= 2 * MIB)) ||
        fail "$((unnamed / 1024)) KiB of the free space is never written (a plain write as $user leaves it free too) and 'not reached' does not name it"
    results+=("$case_name|$(verdict)|wrote $((${written:-0} / 1000)) kB (dd $((dd_bytes / 1000)) kB); unwritten $((untouched >> 10)) KiB, named $named_mib MiB; free blocks $free_before -> $free_after; image $((image_before >> 10)) -> $((image_after >> 10)) MiB|$((SECONDS - case_start))s")
    teardown
done

echo
echo "=== results ($((SECONDS - started))s)"
for row in "case|result|figures|time" "${results[@]}"; do
    IFS='|' read -r c1 c2 c3 c4 <<<"$row"
    printf '%-7s %-6s %-5s %s\n' "$c1" "$c2" "$c4" "$c3"
done
((failed == 0)) && echo "PASS"
exit "$failed"
