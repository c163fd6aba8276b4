#!/bin/bash
# Shows that quarn-shred reports a write that the disk refused, and keeps the
# file, instead of deleting a file whose data may never have been overwritten.
#
# The failing disk: an ext4 image on a loop device, stored in a small tmpfs.
# Holes are punched in the image under part of a file's data, then the tmpfs
# is filled up, so writing those blocks back needs tmpfs pages that cannot be
# had: the loop device fails the write and ext4 records a writeback error.
#
# Cases (each on a fresh image):
#   head  holes under the first MiBs: the error comes back while the shredder
#         waits on its write-behind, long before the flush
#   tail  holes under the last MiB: only the flush meets the error
#
# Usage: failing_device.sh PATH/TO/quarn-shred     (needs root; 77 = skipped)
set -u
# shellcheck source=tests/device/lib.sh
. "$(dirname "$0")/lib.sh"

shred_bin=${1:?usage: $0 PATH/TO/quarn-shred}
readonly MIB=$((1 << 20)) FILE_MIB=32

fail() { echo "FAIL: $*"; failed=1; }

need_loop_devices losetup mkfs.ext4 filefrag fallocate mountpoint

top=$(mktemp -d "${TMPDIR:-/tmp}/quarn-device.XXXXXX") || exit 1
loop=""

teardown() {  # the current case's ext4, loop device and tmpfs
    unmount "$top/tmpfs/ext4"
    detach_loop
    unmount "$top/tmpfs"
    rm -rf "$top/tmpfs"
}
clean_up_on_exit

# Builds the failing disk with a FILE_MIB file on it, holes under the file's
# 4 KiB blocks FIRST .. FIRST+COUNT-1. Sets `file`. Exits 77 where the kernel
# will not give a tmpfs, loop device or mount.
make_failing_file() {
    local first=$1 count=$2 fs=$top/tmpfs
    mkdir "$fs"
    mount -t tmpfs -o size=96m quarn-device "$fs" || skip "cannot mount a tmpfs"
    mkfs.ext4 -q -F -b 4096 -E lazy_journal_init=0,lazy_itable_init=0,nodiscard "$fs/image" 64M \
        >/dev/null || skip "mkfs.ext4 failed"
    # mkfs leaves most of the image sparse; give every block its page now, so
    # only the holes punched below lack one.
    fallocate --length 64MiB "$fs/image" || skip "tmpfs refuses fallocate"
    loop=$(losetup --find --show "$fs/image") || skip "loop devices cannot be had here: losetup failed"
    mkdir "$fs/ext4"
    mount "$loop" "$fs/ext4" || skip "cannot mount ext4 from $loop"
    mkdir "$fs/ext4/dir"
    file=$fs/ext4/dir/secret.bin
    head -c $((FILE_MIB * MIB)) /dev/urandom >"$file" && sync -f "$file" || exit 1

    # Punch the image under the file's logical blocks [first, first+count).
    local lstart lend pstart from to
    while read -r lstart lend pstart; do
        from=$((lstart > first ? lstart : first))
        to=$((lend < first + count - 1 ? lend : first + count - 1))
        ((from <= to)) || continue
        fallocate --punch-hole --offset $(((pstart + from - lstart) * 4096)) \
            --length $(((to - from + 1) * 4096)) "$fs/image" || exit 1
    done < <(filefrag -v -b4096 "$file" | awk -F'[: .]+' '/^ *[0-9]+:/ { print $3, $4, $5 }')

    dd if=/dev/zero of="$fs/filler" bs=1M status=none 2>/dev/null
    [[ $(stat -f -c %a "$fs") -eq 0 ]] || { echo "FIXTURE: the tmpfs did not fill up"; exit 1; }
}

failed=0
blocks=$((FILE_MIB * MIB / 4096))

# The disk must really fail, or a shred that succeeds proves nothing.
echo "=== fixture: the disk refuses a plain overwrite"
make_failing_file 0 1024
echo "+ dd conv=notrunc,fsync of=$file"
if dd if=/dev/zero of="$file" bs=1M count=$FILE_MIB conv=notrunc,fsync status=none 2>&1; then
    echo "FIXTURE: the failing disk took every write; nothing below would be tested"
    exit 1
fi
teardown

#    case  first block         blocks
cases=(
    "head  0                   1024"
    "tail  $((blocks - 256))   256"
)
for row in "${cases[@]}"; do
    read -r name first count <<<"$row"
    echo "=== $name: holes under blocks $first..$((first + count - 1)) of the file"
    log_before=$(dmesg 2>/dev/null | wc -l)
    make_failing_file "$first" "$count"
    folder=${file%/*}

    run_shred "$file"
    echo "left in the folder: $(find "$folder" -mindepth 1 -printf '%f ')"
    dmesg 2>/dev/null | tail -n +$((log_before + 1)) | grep -F "${loop##*/}" | grep -i error | head -n 2 |
        sed 's/^/kernel: /'

    [[ $status -eq 1 ]] || fail "$name: quarn-shred exited $status, not 1"
    grep -F -- "quarn-shred: $file: " "$top/err" | grep -i -e write -e flush |
        grep -q -i -e error -e failed ||
        fail "$name: no 'quarn-shred: $file: ...' line saying a write or the flush failed"
    [[ -f $folder/XOMADRUL.\$\$\$ ]] || fail "$name: the file is not left as $folder/XOMADRUL.\$\$\$"
    teardown
done

((failed == 0)) && echo "PASS"
exit "$failed"
