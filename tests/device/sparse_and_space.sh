#!/bin/bash
# Checks that a shred takes no more room than the file it destroys, and never
# leaves the file system full. Each case runs on a fresh sparse image on a
# loop device.
#
#   sparse       ext4, 64 MiB: a file of 1 TiB that holds 4 KiB of markers at
#                1 GiB, the rest a hole. Only the ranges that hold data may be
#                overwritten: quarn-shred must exit 0 in silence, the file
#                must be gone, no marker left on the raw image, and no free
#                block lost. Writing the holes would fill the disk after
#                64 MiB and leave the file half-shredded.
#   cow-fits     btrfs, 128 MiB: every pattern of a shred takes new blocks
#   cow-too-big  before the old ones are given back, so a file needs room for
#                one more copy of itself. A file of a sixth of the free space
#                has that room (though not for nine copies): it is destroyed,
#                exit 3. A file of seven eighths of it has not: it must be
#                refused before anything is changed (exit 1, same name, same
#                bytes), with "needs N, has M".
#                Either way the file system must have at least the space it
#                had before the shred afterwards, and no temporary name may be
#                left holding blocks.
#
# Usage: sparse_and_space.sh PATH/TO/quarn-shred     (needs root; 77 = skipped)
set -u
# shellcheck source=tests/device/lib.sh
. "$(dirname "$0")/lib.sh"

shred_bin=${1:?usage: $0 PATH/TO/quarn-shred}
readonly MIB=$((1 << 20)) MARKER_LEN=32
# btrfs works out the space it can still give to data from its chunks and
# the metadata it may need; a refusal writes no data, a shred only renames
# and deletes, yet the figure can move by a few blocks as the metadata of
# those changes is written. 1 MiB is far above that and far below a
# pattern's copy of any file here.
readonly SLACK=$MIB

fail() { echo "FAIL: $case_name: $*"; failed=1 case_failed=1; }

need_loop_devices losetup mountpoint truncate mkfs.ext4 mkfs.btrfs dd sha256sum stat

top=$(mktemp -d "${TMPDIR:-/tmp}/quarn-sparse-space.XXXXXX") || exit 1
mnt=$top/mnt
mkdir "$mnt" || exit 1
image="" loop=""

teardown() { # the current case's mount, loop device and image
    unmount "$mnt"
    detach_loop
    [[ -z $image ]] || rm -f "$image"
    image=""
}
clean_up_on_exit

# Makes FS on a fresh sparse image of MIB MiB and mounts it on $mnt.
make_fs() {
    local fs=$1 mib=$2
    image=$top/$case_name.img
    truncate -s "${mib}M" "$image" || exit 1
    loop=$(losetup --find --show "$image") || skip "loop devices cannot be had here: losetup failed"
    case $fs in
    ext4) mkfs.ext4 -q -F -b 4096 -E lazy_journal_init=0,lazy_itable_init=0,nodiscard "$loop" ;;
    btrfs) mkfs.btrfs -q -f -K "$loop" ;;
    esac >/dev/null 2>&1 || skip "mkfs.$fs failed on $loop"
    mount "$loop" "$mnt" || skip "cannot mount $fs from $loop"
}

# The file system's free blocks and the bytes it lets a user write, once
# what is pending has reached it.
free_blocks() { sync -f "$mnt" && stat -f -c %f "$mnt"; }
available() { sync -f "$mnt" && echo $(($(stat -f -c '%a * %S' "$mnt"))); }
checksum() { sha256sum <"$1"; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
# The bytes of a size as quarn-shred writes it ("70.0 MiB"), or nothing.
size_bytes() {
    awk -v n="$1" -v unit="$2" 'BEGIN {
        split("B KiB MiB GiB TiB", units, " ")
        for (i = 1; i <= 5; i++) if (unit == units[i]) { printf "%d\n", n * 1024 ^ (i - 1); exit }
    }'
}
verdict() { ((case_failed == 0)) && echo pass || echo FAIL; }

failed=0
results=()
started=$SECONDS

# --- sparse: only the data is overwritten -------------------------------------
case_name=sparse case_failed=0
echo "=== $case_name: ext4, 64 MiB: a file of 1 TiB holding 4 KiB of markers at 1 GiB"
case_start=$SECONDS
make_fs ext4 64
marker=$(new_marker)
mkdir "$mnt/dir" || exit 1
file=$mnt/dir/sparse.bin
truncate -s 1T "$file" || exit 1
yes -- "$marker" | tr -d '\n' | head -c 4096 |
    dd of="$file" bs=4096 seek=$(((1 << 30) / 4096)) conv=notrunc status=none || exit 1
sync -f "$file"
before=$(count_markers "$image")
echo "markers on the image before the shred: $before (the file holds $((4096 / MARKER_LEN)))"
((before > 0)) || fail "FIXTURE: the marker is not found on the image: the search below would prove nothing"
free_before=$(free_blocks)
run_shred "$file"
free_after=$(free_blocks)
echo "free blocks: $free_before before the shred, $free_after after"
((status == 0)) || fail "quarn-shred exited $status, not 0 (ext4 overwrites in place)"
[[ -s $top/err ]] && fail "expected no message"
[[ -s $top/out ]] && fail "quarn-shred wrote to standard output"
[[ ! -e $file ]] || fail "the file is still there"
[[ -z $(temporary_names "$mnt/dir") ]] || fail "left in the folder: $(temporary_names "$mnt/dir")"
((free_after >= free_before)) ||
    fail "$((free_before - free_after)) blocks fewer are free than before the shred: the holes were written"
unmount "$mnt"
after=$(count_markers "$image")
echo "markers on the image after the shred: $after"
((after == 0)) || fail "$after markers are left on the image"
results+=("$case_name|$(verdict)|exit $status; markers $before -> $after; free blocks $free_before -> $free_after|$((SECONDS - case_start))s")
teardown

# --- copy-on-write: room for one more copy ------------------------------------
# The file's size is a share of the free space of the fresh file system:
# a sixth leaves five sixths free, room for one more copy but not for nine;
# seven eighths leaves one eighth, too little for one.
#          case         share  exit
cow_cases=("cow-fits     1/6    3"
           "cow-too-big  7/8    1")
for row in "${cow_cases[@]}"; do
    read -r case_name share want_status <<<"$row"
    case_failed=0 case_start=$SECONDS
    make_fs btrfs 128
    bytes=$(($(available) * ${share%/*} / ${share#*/} / MIB * MIB))
    echo "=== $case_name: btrfs, 128 MiB: a file of $share of the free space, $(mib "$bytes")"
    marker=$(new_marker)
    mkdir "$mnt/dir" || exit 1
    file=$mnt/dir/secret.txt
    yes -- "$marker" | tr -d '\n' | head -c "$bytes" >"$file" && sync -f "$file" || exit 1
    sum_before=$(checksum "$file")
    space_before=$(available)
    echo "free for data with the file written: $(mib "$space_before")"
    if ((want_status == 1)); then
        ((space_before < bytes)) || fail "FIXTURE: one more copy of the file fits: the refusal is not shown"
    else
        ((space_before >= bytes)) || fail "FIXTURE: one more copy of the file does not fit"
    fi
    run_shred "$file"
    space_after=$(available)
    left=$(temporary_names "$mnt/dir")
    echo "free for data after the shred: $(mib "$space_after")"

    reasons=$(reasons_for "$file")
    if ((want_status == 1)); then
        ((status == 1)) || fail "quarn-shred exited $status, not 1 (refused)"
        size='([0-9]+(\.[0-9]+)?) (B|KiB|MiB|GiB|TiB)'
        re="^not enough free space to overwrite it on a copy-on-write file system: needs $size, has $size(; .*)?$"
        if [[ $(wc -l <<<"$reasons") -ne 1 || ! $reasons =~ $re ]]; then
            fail "expected one line 'quarn-shred: $file: not enough free space to overwrite it on a copy-on-write file system: needs N, has M'"
        else
            needs=$(size_bytes "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]}")
            has=$(size_bytes "${BASH_REMATCH[4]}" "${BASH_REMATCH[6]}")
            # Within a tenth: the sizes are rounded, and btrfs's figure may move.
            ((needs * 10 >= bytes * 9 && needs * 10 <= bytes * 11)) ||
                fail "it needs $(mib "$needs"), it says; the file holds $(mib "$bytes")"
            ((has * 10 >= space_before * 9 - 10 * MIB && has * 10 <= space_before * 11 + 10 * MIB)) ||
                fail "it has $(mib "$has"), it says; the file system had $(mib "$space_before")"
        fi
        if [[ -f $file ]]; then
            [[ $(checksum "$file") == "$sum_before" ]] || fail "the file's bytes changed"
        else
            fail "the file is no longer there under its name"
        fi
    else
        ((status == want_status)) || fail "quarn-shred exited $status, not $want_status"
        [[ ! -e $file ]] || fail "the file is still there"
        [[ $reasons == "deleted, but its old contents may remain on the disk: "* ]] ||
            fail "no line 'quarn-shred: $file: deleted, but its old contents may remain on the disk: ...'"
    fi
    # Either way, the file system is not left full.
    [[ -z $left ]] || fail "left in the folder: $left"
    ((space_after >= space_before - SLACK)) ||
        fail "the file system is left with $(mib "$space_after") free, $(mib "$space_before") before the shred"
    results+=("$case_name|$(verdict)|$(mib "$bytes"), exit $status; free $(mib "$space_before") -> $(mib "$space_after")|$((SECONDS - case_start))s")
    teardown
done

echo
echo "=== results ($((SECONDS - started))s)"
for row in "case|result|figures|time" "${results[@]}"; do
    IFS='|' read -r c1 c2 c3 c4 <<<"$row"
    printf '%-12s %-6s %-5s %s\n' "$c1" "$c2" "$c4" "$c3"
done
((failed == 0)) && echo "PASS"
exit "$failed"
