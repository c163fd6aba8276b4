#!/bin/bash
# Shows how quarn-shred reads a file back after its last pattern, as root on
# an ext4 image on a loop device:
#   extents   the device itself is read, at the file's physical extents and
#             nowhere else (holes stay unread): a library loaded with
#             LD_PRELOAD logs every read of a block device, and the log
#             must match the extents filefrag gave before the shred
#   changed   the same library inverts the first byte of every device read,
#             as a disk that lost the writes would: the shred fails with
#             "verification failed at byte 0 (read on the device ...)", and
#             the file is kept under its temporary name
#   journal   with data=journal the data may still sit in the journal: the
#             file is read past the cache instead, and -v says why
#
# Usage: read_back.sh PATH/TO/quarn-shred PATH/TO/disk_below.so
#        (needs root; 77 = skipped)
set -u
# shellcheck source=tests/device/lib.sh
. "$(dirname "$0")/lib.sh"

shred_bin=${1:?usage: $0 PATH/TO/quarn-shred PATH/TO/disk_below.so}
below=${2:?usage: $0 PATH/TO/quarn-shred PATH/TO/disk_below.so}
readonly BLOCK=4096

fail() { echo "FAIL: $case_name: $*"; failed=1; }

need_loop_devices losetup mountpoint truncate mkfs.ext4 filefrag
# A sanitizer's runtime must come first among the libraries; a library
# preloaded before it stops the program at its start.
sanitizer=$(ldd "$shred_bin" | grep -o -m1 -E 'lib(asan|tsan|ubsan)')
[[ -z $sanitizer ]] ||
    skip "a preloaded library cannot run with $sanitizer, which quarn-shred is built with"

top=$(mktemp -d "${TMPDIR:-/tmp}/quarn-read-back.XXXXXX") || exit 1
mnt=$top/mnt
loop=""
failed=0

teardown() { unmount "$mnt"; detach_loop; }
clean_up_on_exit

# A fresh 64 MiB ext4 with 4 KiB blocks on a loop device, mounted on $mnt
# with OPTIONS.
make_fs() {
    teardown
    mkdir -p "$mnt"
    rm -f "$top/image"
    truncate -s 64M "$top/image" || exit 1
    loop=$(losetup --find --show "$top/image") || skip "loop devices cannot be had here: losetup failed"
    mkfs.ext4 -q -F -b $BLOCK -E lazy_journal_init=0,lazy_itable_init=0,nodiscard "$loop" >/dev/null ||
        skip "mkfs.ext4 failed on $loop"
    mount ${1:+-o "$1"} "$loop" "$mnt" || skip "cannot mount ext4${1:+ with $1} from $loop"
    mkdir "$mnt/dir"
}

# The byte ranges "START LENGTH" of the device that hold FILE, one a line,
# runs that touch joined.
physical_ranges() {
    filefrag -v -b$BLOCK "$1" | awk -v block=$BLOCK -F'[: .]+' '
        $2 ~ /^[0-9]+$/ && NF > 6 { print $5 * block, $7 * block }' | join_runs
}

# Joins the runs "START LENGTH" on standard input that touch, in order.
join_runs() {
    sort -n | awk '
        NR > 1 && $1 == start + length_ { length_ += $2; next }
        NR > 1 { print start, length_ }
        { start = $1; length_ = $2 }
        END { if (NR) print start, length_ }'
}

case_name=extents
make_fs
file=$mnt/dir/secret.bin
# 2 MiB of data, a 1 MiB hole, 64 KiB of data.
head -c $((2 << 20)) /dev/urandom >"$file"
head -c $((64 << 10)) /dev/urandom | dd of="$file" bs=64K seek=48 conv=notrunc status=none
sync -f "$file"
expected=$(physical_ranges "$file")
echo "extents of the file: $(echo "$expected" | tr '\n' ',')"
# The hole holds no block: what is read is the data alone.
total=$(echo "$expected" | awk '{ sum += $2 } END { print sum }')
[[ $total -eq $(((2 << 20) + (64 << 10))) ]] || fail "the extents hold $total bytes, not the data's"
rm -f "$top/reads"
shred_prefix=(env LD_PRELOAD="$below" QUARN_DISK_BELOW=log-device-reads
    QUARN_DISK_BELOW_LOG="$top/reads")
run_shred -v "$file"
[[ $status -eq 0 ]] || fail "exit status $status, not 0"
grep -q -F "secret.bin: checked on the device $loop" "$top/out" || fail "not said to be read on $loop"
read_ranges=$(join_runs <"$top/reads" 2>/dev/null)
echo "device reads: $(echo "$read_ranges" | tr '\n' ',')"
[[ $read_ranges == "$expected" ]] || fail "the device reads are not the file's extents"

case_name=changed
make_fs
file=$mnt/dir/secret.bin
head -c $((3 << 20)) /dev/urandom >"$file"
shred_prefix=(env LD_PRELOAD="$below" QUARN_DISK_BELOW=change-device-reads)
run_shred "$file"
[[ $status -eq 1 ]] || fail "exit status $status, not 1"
grep -q -F "verification failed at byte 0 (read on the device $loop); the file is left as '$mnt/dir/XOMADRUL.\$\$\$'" \
    "$top/err" || fail "no verification failure on the device said"
[[ -f $mnt/dir/XOMADRUL.\$\$\$ ]] || fail "the file was not kept under its temporary name"

case_name=journal
make_fs data=journal
file=$mnt/dir/secret.bin
head -c $((1 << 20)) /dev/urandom >"$file"
shred_prefix=()
run_shred -v "$file"
[[ $status -eq 3 ]] || fail "exit status $status, not 3"
grep -q -F "secret.bin: checked past the cache, not on the device: data journalling" "$top/out" ||
    fail "not said to be read past the cache because of the journal"

[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
