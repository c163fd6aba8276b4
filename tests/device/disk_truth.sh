#!/bin/bash
# Checks what quarn-shred says about a file's old blocks against what is left
# on the disk. On each file system below a file full of a unique marker is
# shredded; quarn-shred must be silent and exit 0 only where its overwrites
# reached the blocks that held the data, and otherwise delete the file, exit 3
# and name the reason. Then the raw image is searched for the marker:
#   - a silent exit 0 with markers left on the image is a false claim (fail);
#   - a case where the overwrite is known to reach the data must leave none;
#   - a case where a copy is expected prints its count, with a note when
#     nothing is found (the verdict may be cautious).
# Before each shred the image is searched once too, so a count of 0 after it
# means the marker was found and then destroyed, not that the search is blind.
#
# Each case runs on a fresh sparse image on a loop device (tmpfs: no image),
# in a mount namespace of its own, so that a failed case leaves no mount.
#
# A file zeroed with fallocate -z keeps its old bytes: ext4 marks its own
# blocks unwritten in place (they must be overwritten as data: no marker may
# be left), xfs frees them and sets new ones aside (the old bytes are in free
# space: not reached, and the free-space fill is offered). A file shared with
# a btrfs snapshot or a reflinked copy, or kept inline, is not reached by a
# fill of the free space: no --free-space hint.
#
# Usage: disk_truth.sh PATH/TO/quarn-shred     (needs root; 77 = skipped)
set -u
# shellcheck source=tests/device/lib.sh
. "$(dirname "$0")/lib.sh"

shred_bin=${1:?usage: $0 PATH/TO/quarn-shred}
readonly MARKER_LEN=32 # divides the 4 KiB block: every block holds whole markers

fail() { echo "FAIL: $case_name: $*"; failed=1; }
note() { echo "NOTE: $case_name: $*"; }

need_loop_devices losetup mountpoint truncate chattr lsattr fallocate btrfs mkfs.ext4 mkfs.xfs \
    mkfs.btrfs unshare
if [[ ${QUARN_IN_MOUNT_NAMESPACE:-} != 1 ]]; then
    unshare -m true 2>/dev/null || skip "no mount namespace can be made here (unshare -m)"
    QUARN_IN_MOUNT_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
fi

top=$(mktemp -d "${TMPDIR:-/tmp}/quarn-disk-truth.XXXXXX") || exit 1
mnt=$top/mnt     # where the file is shredded
under=$top/under # the ext4 below an overlay
loop=""

teardown() { # the current case's mounts and loop device
    unmount "$mnt"
    unmount "$under"
    detach_loop
}
clean_up_on_exit

# Makes FS on a fresh image of MIB MiB and mounts it on $mnt with OPTIONS.
# An overlay gets an ext4 on $under, its layers made there; write_file
# mounts the overlay.
make_fs() {
    local fs=$1 mib=$2 mkfs_opts mount_opts=$4 on=$mnt
    read -r -a mkfs_opts <<<"$3"
    mkdir -p "$mnt" "$under"
    image=""
    if [[ $fs == tmpfs ]]; then
        mount -t tmpfs -o size=16m quarn-disk-truth "$mnt" || skip "cannot mount a tmpfs"
        return
    fi
    image=$top/$case_name.img
    rm -f "$image"
    truncate -s "${mib}M" "$image" || exit 1
    loop=$(losetup --find --show "$image") || skip "loop devices cannot be had here: losetup failed"
    case $fs in
    ext4 | overlay) mkfs.ext4 -q -F -b 4096 -E lazy_journal_init=0,lazy_itable_init=0,nodiscard "${mkfs_opts[@]}" "$loop" ;;
    xfs) mkfs.xfs -q -f -K "${mkfs_opts[@]}" "$loop" ;;
    btrfs) mkfs.btrfs -q -f -K "${mkfs_opts[@]}" "$loop" ;;
    esac >/dev/null || skip "mkfs.$fs $3 failed on $loop"
    if [[ $fs == overlay ]]; then
        on=$under mount_opts=""
    fi
    mount ${mount_opts:+-o "$mount_opts"} "$loop" "$on" ||
        skip "cannot mount $fs${mount_opts:+ with $mount_opts} from $loop"
    if [[ $fs == overlay ]]; then
        mkdir "$under/lower" "$under/upper" "$under/work" || exit 1
    fi
}

# Writes $file: BYTES bytes of markers, one after the other. A nocow file is
# made empty and marked +C before its data comes; a reflink file gets a copy
# sharing its blocks; a snapshot file lies in a subvolume that is
# snapshotted; a tree file is plain, and shredded with -r on its folder
# (the --free-space hint must name a folder that is still there); a zeroed
# file has all but its first and last 64 KiB zeroed
# (fallocate -z); a lower file is written in the overlay's lower layer, and
# the overlay is mounted after.
write_file() {
    local bytes=$1 kind=$2 at=$mnt
    [[ $kind == lower ]] && at=$under/lower
    if [[ $kind == snapshot ]]; then
        btrfs -q subvolume create "$at/dir" >/dev/null || fail "FIXTURE: no subvolume"
    else
        mkdir "$at/dir" || exit 1
    fi
    file=$at/dir/secret.txt
    copy=$mnt/dir/copy.txt
    [[ $kind == snapshot ]] && copy=$mnt/snapshot
    : >"$file" || exit 1
    if [[ $kind == nocow ]]; then
        chattr +C "$file" || fail "FIXTURE: chattr +C failed"
        [[ $(lsattr "$file") == *C* ]] || fail "FIXTURE: the file is not marked no-copy-on-write"
    fi
    yes -- "$marker" | tr -d '\n' | head -c "$bytes" >>"$file" || exit 1
    if [[ $kind == reflink ]]; then
        cp --reflink=always "$file" "$copy" || fail "FIXTURE: cp --reflink=always failed"
    fi
    sync -f "$file"
    if [[ $kind == snapshot ]]; then
        btrfs -q subvolume snapshot -r "$at/dir" "$copy" >/dev/null || fail "FIXTURE: no snapshot"
    elif [[ $kind == zeroed ]]; then
        fallocate -z -o 65536 -l $((bytes - 131072)) "$file" && sync -f "$file" ||
            fail "FIXTURE: fallocate -z failed"
    fi
    if [[ $kind == lower ]]; then
        mount -t overlay -o "lowerdir=$under/lower,upperdir=$under/upper,workdir=$under/work" \
            quarn-disk-truth "$mnt" || skip "cannot mount an overlay"
        file=$mnt/dir/secret.txt
    fi
}

# The file: BYTES of markers; plain, nocow (chattr +C before its data),
# reflink (a copy shares its blocks) or lower (in an overlay's lower layer,
# on ext4, shredded through the overlay). The data=journal file is small: the
# journal (4 MiB here) then still holds the file's old data after the nine
# passes, which with 1 MiB would have pushed it out.
# markers: gone = the overwrite reaches the data, none may be left; kept = a
# copy is expected; packed = compressed, cannot be counted; memory = no disk.
# hint: whether "--free-space" is offered (yes, no; - for an exit 0).
#    case            fs        MiB   mkfs options     mount options         bytes     file       exit markers hint reasons (;)
cases=(
    "ext4           | ext4    | 64  |                |                     | 1048576 | plain    | 0 | gone   | -   |"
    "ext4-zeroed    | ext4    | 64  |                |                     | 1048576 | zeroed   | 0 | gone   | -   |"
    "ext4-journal   | ext4    | 64  |                | data=journal        | 65536   | plain    | 3 | kept   | yes | data journalling"
    "ext4-inline    | ext4    | 64  | -O inline_data |                     | 60      | plain    | 3 | kept   | no  | kept in the file system's own records"
    "xfs-zeroed     | xfs     | 300 |                |                     | 1048576 | zeroed   | 3 | kept   | yes | parts of it were zeroed or set aside on new blocks, and their old contents may remain in free space"
    "xfs-reflink    | xfs     | 300 | -m reflink=1   |                     | 1048576 | reflink  | 3 | kept   | no  | shared with a snapshot or another copy"
    "btrfs          | btrfs   | 110 |                |                     | 1048576 | plain    | 3 | kept   | yes | copy-on-write file system"
    "btrfs-tree     | btrfs   | 110 |                |                     | 1048576 | tree     | 3 | kept   | yes | copy-on-write file system"
    "btrfs-snapshot | btrfs   | 110 |                |                     | 1048576 | snapshot | 3 | kept   | no  | shared with a snapshot or another copy"
    "btrfs-reflink  | btrfs   | 110 |                |                     | 1048576 | reflink  | 3 | kept   | no  | shared with a snapshot or another copy"
    "btrfs-inline   | btrfs   | 110 |                |                     | 60      | plain    | 3 | kept   | no  | kept in the file system's own records"
    "btrfs-nocow    | btrfs   | 110 |                |                     | 1048576 | nocow    | 0 | gone   | -   |"
    "btrfs-zstd     | btrfs   | 110 |                | compress-force=zstd | 1048576 | plain    | 3 | packed | yes | compressed;copy-on-write file system"
    "overlay        | overlay | 64  |                |                     | 1048576 | lower    | 3 | kept   | no  | copied up by an overlay"
    "tmpfs          | tmpfs   | -   |                |                     | 1048576 | plain    | 0 | memory | -   |"
)

trim() { local s=${1#"${1%%[![:space:]]*}"}; echo "${s%"${s##*[![:space:]]}"}"; }

failed=0
results=()
started=$SECONDS
for row in "${cases[@]}"; do
    IFS='|' read -r case_name fs mib mkfs_opts mount_opts bytes kind want_status rule hint reasons <<<"$row"
    for v in case_name fs mib mkfs_opts mount_opts bytes kind want_status rule hint reasons; do
        printf -v "$v" '%s' "$(trim "${!v}")"
    done
    echo "=== $case_name: $fs${mkfs_opts:+ ($mkfs_opts)}${mount_opts:+ -o $mount_opts}, $kind file of $bytes bytes"
    case_start=$SECONDS
    marker=$(new_marker)
    make_fs "$fs" "$mib" "$mkfs_opts" "$mount_opts"
    write_file "$bytes" "$kind"
    expected=$((bytes / MARKER_LEN))

    before=- after=- with_copy=""
    if [[ $rule != memory ]]; then
        before=$(count_markers "$image")
        echo "markers on the image before the shred: $before (the file holds $expected)"
        if [[ $kind == zeroed ]]; then
            # Read past the page cache: pages read into it would make the
            # zeroed range data to SEEK_DATA, and the case would prove nothing.
            readable=$(count_markers <(dd if="$file" iflag=direct bs=1M status=none))
            echo "markers the zeroed file still reads: $readable"
            ((before > readable)) ||
                fail "FIXTURE: no old byte of the zeroed range is left on the image: the case proves nothing"
        elif [[ $rule == packed ]]; then
            ((before < expected / 10)) ||
                fail "FIXTURE: $before of $expected markers are readable on the image: the data is not compressed"
        else
            ((before >= expected)) ||
                fail "FIXTURE: only $before of the file's $expected markers are found on the image"
        fi
    fi

    if [[ $kind == tree ]]; then
        run_shred -r "$mnt/dir"
    else
        run_shred "$file"
    fi
    # The folder a hint names must still be there (with -r, not the folder
    # the run removed).
    hinted=$(sed -n 's/.*--free-space \(.*\) can reach them$/\1/p' "$top/err" | head -n 1)
    hinted_there=no
    [[ -n $hinted && -d $hinted ]] && hinted_there=yes
    left=$(find "$mnt/dir" -mindepth 1 ! -path "$copy" -printf '%f ' 2>/dev/null)
    [[ -z $left ]] || fail "left in the folder: $left"
    [[ -s $top/out ]] && fail "quarn-shred wrote to standard output"

    if [[ ($kind == reflink || $kind == snapshot) && -e $copy ]]; then
        sync -f "$mnt"
        with_copy=$(count_markers "$image")
        echo "markers on the image with the $kind still there: $with_copy"
        ((with_copy >= expected)) ||
            fail "the $kind lost its data: $with_copy markers on the image, $expected expected"
        if [[ $kind == snapshot ]]; then
            btrfs -q subvolume delete -c "$copy" >/dev/null && btrfs -q subvolume sync "$mnt"
        else
            rm "$copy"
        fi
    fi
    teardown
    [[ $rule == memory || $rule == packed ]] || after=$(count_markers "$image")
    [[ -z $image ]] || rm -f "$image"
    echo "markers on the image after the shred${with_copy:+ and the delete of the copy}: $after"

    # The verdict: exit status and the one line naming the reason.
    reason=""
    if ((want_status == 0)); then
        [[ -s $top/err ]] && fail "expected no message"
    else
        prefix="quarn-shred: $file: deleted, but its old contents may remain on the disk: "
        line=$(head -n 1 "$top/err")
        if [[ $(wc -l <"$top/err") -ne 1 || $line != "$prefix"* ]]; then
            fail "expected one line '$prefix...' with the reason ${reasons//;/ or }"
        else
            reason=${line#"$prefix"}
            reason=${reason%%"; "*} # a hint may follow: "REASON; what can reach them"
            [[ ";$reasons;" == *";$reason;"* ]] || fail "the reason '$reason' is not one of: $reasons"
        fi
        offered=no
        grep -q -- '--free-space' "$top/err" && offered=yes
        [[ $offered == "$hint" ]] || fail "the --free-space hint: offered $offered, expected $hint"
        [[ $offered == no || $hinted_there == yes ]] ||
            fail "the --free-space hint names '$hinted', which is not a folder after the run"
    fi
    ((status == want_status)) || fail "quarn-shred exited $status, not $want_status"

    # The disk's truth.
    if [[ $after != - ]]; then
        if ((status == 0 && after > 0)) && [[ ! -s $top/err ]]; then
            fail "$after markers are left on the disk, yet quarn-shred said nothing and exited 0"
        elif [[ $rule == gone ]] && ((after > 0)); then
            fail "$after markers are left on the disk, where the overwrite should reach every block"
        elif [[ $rule == kept ]] && ((after == 0)); then
            note "no marker is left on the disk: the verdict 'not reached' is cautious here"
        fi
    fi
    results+=("$case_name|$status|${reason:-$(head -c 60 "$top/err" | tr '\n' ' ')}|$before|${with_copy:+$with_copy with the copy, }$after|$((SECONDS - case_start))s")
done

echo
echo "=== results ($((SECONDS - started))s)"
for row in "case|exit|reason|markers before|markers left|time" "${results[@]}"; do
    IFS='|' read -r c1 c2 c3 c4 c5 c6 <<<"$row"
    printf '%-15s %-4s %-38s %-14s %-32s %s\n' "$c1" "$c2" "${c3:--}" "$c4" "$c5" "$c6"
done
((failed == 0)) && echo "PASS"
exit "$failed"
