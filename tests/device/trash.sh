#!/bin/bash
# Checks quarn-shred --trash on the trashes of a file system of its own: an
# ext4 image on a loop device, mounted in a mount namespace of the test's
# own, and the only file system in the mount table quarn-shred is pointed
# at ($QUARN_MOUNTINFO); HOME and XDG_DATA_HOME point into the test's
# folder. So the machine's own trashes are never seen. quarn-shred runs as
# user nobody (65534):
#
#   TOP/.Trash (root's, sticky) holds nobody's folder 65534: an item with
#   its info file, an item without one, an info file whose item is gone,
#   and the cache of folder sizes. All must be gone, files/ and info/ left
#   empty, and no marker of theirs left on the image once it is unmounted.
#
#   TOP/.Trash-65534 is root's, not nobody's: it must be said ("not owned by
#   this user"), exit 1, and its item must keep its bytes.
#
#   Nobody's items that something is mounted on, each with its info file:
#   a folder and a file of bait bound from elsewhere on the image (the same
#   file system), and a folder and a file bound from a tmpfs (another).
#   None is entered or opened: each is said ("another file system is
#   mounted on it: not entered") and stays with its info file, the bait's
#   markers stay on the image and the tmpfs bait keeps its bytes.
#
# Usage: trash.sh PATH/TO/quarn-shred     (needs root and loop devices; 77 = skipped)
set -u
# shellcheck source=tests/device/lib.sh
. "$(dirname "$0")/lib.sh"

shred_bin=${1:?usage: $0 PATH/TO/quarn-shred}
readonly NOBODY=65534 MARKER_LEN=40

need_loop_devices unshare setpriv mkfs.ext4 losetup mount umount truncate mountpoint sha256sum
# Into a mount namespace of our own: whatever happens, the mount goes with
# it, and nothing of it shows outside.
if [[ -z ${QUARN_TRASH_NAMESPACE:-} ]]; then
    QUARN_TRASH_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

top=$(mktemp -d "${TMPDIR:-/tmp}/quarn-trash.XXXXXX") || exit 1
chmod 755 "$top" # user nobody must reach the folders below
mnt=$top/mnt image=$top/fs.img loop=""
mkdir "$mnt" "$top/home" || exit 1
chown "$NOBODY:$NOBODY" "$top/home"
copy_for_everyone "$shred_bin"

# The items something is mounted on, and what is bound there.
mounted_items="bounddir:$mnt/bait/dir boundfile:$mnt/bait/file memdir:$top/mem/dir memfile:$top/mem/file"

teardown() {
    local pair
    for pair in $mounted_items; do unmount "$mnt/.Trash/$NOBODY/files/${pair%%:*}"; done
    unmount "$top/mem"
    unmount "$mnt"
    detach_loop
}
clean_up_on_exit

failed=0
fail() { echo "FAIL: $*"; failed=1; }

truncate -s 32M "$image" || exit 1
loop=$(losetup --find --show "$image") || skip "loop devices cannot be had here: losetup failed"
mkfs.ext4 -q -F -b 4096 -O ^inline_data -E lazy_journal_init=0,lazy_itable_init=0,nodiscard \
    "$loop" >/dev/null 2>&1 || skip "mkfs.ext4 failed on $loop"
mount "$loop" "$mnt" || skip "cannot mount ext4 from $loop"
chmod 755 "$mnt"

# The mount table quarn-shred reads: this mount's line only.
awk -v point="$mnt" '$5 == point' /proc/self/mountinfo >"$top/mountinfo"
[[ -s $top/mountinfo ]] || skip "the mount of $mnt is not in /proc/self/mountinfo"

# A file of markers, as nobody's: FILE MARKER
markers() {
    yes -- "$2" | tr -d '\n' | head -c 20000 >"$1" && chown "$NOBODY:$NOBODY" "$1"
}
info_file() {
    printf '[Trash Info]\nPath=%s\nDeletionDate=2026-01-01T00:00:00\n' "$2" >"$1" &&
        chown "$NOBODY:$NOBODY" "$1"
}

shared=$mnt/.Trash/$NOBODY own=$mnt/.Trash-$NOBODY
mkdir -p "$shared/files" "$shared/info" "$own/files" "$own/info" || exit 1
chmod 1777 "$mnt/.Trash"
chown -R "$NOBODY:$NOBODY" "$shared"
chmod 700 "$shared"
m_item=$(new_marker) m_lone=$(new_marker) m_info=$(new_marker) m_sizes=$(new_marker)
m_kept=$(new_marker)
markers "$shared/files/item" "$m_item"
info_file "$shared/info/item.trashinfo" "$m_info"
markers "$shared/files/lone" "$m_lone"
info_file "$shared/info/gone.trashinfo" "gone"
printf '4096 1700000000 %s\n' "$m_sizes" >"$shared/directorysizes"
chown "$NOBODY:$NOBODY" "$shared/directorysizes"
markers "$own/files/kept" "$m_kept" # $own stays root's
info_file "$own/info/kept.trashinfo" kept

# The bait bound over nobody's items, nobody's too, so that nothing but
# Quarn's own refusal keeps it.
m_baitdir=$(new_marker) m_baitfile=$(new_marker)
mkdir -p "$mnt/bait/dir" "$top/mem" || exit 1
markers "$mnt/bait/dir/secret" "$m_baitdir"
markers "$mnt/bait/file" "$m_baitfile"
mount -t tmpfs -o size=1m tmpfs "$top/mem" || skip "cannot mount a tmpfs here"
mkdir "$top/mem/dir" && echo "bait of another file system" >"$top/mem/dir/secret" &&
    echo "bait of another file system" >"$top/mem/file" || exit 1
chown -R "$NOBODY:$NOBODY" "$mnt/bait" "$top/mem"
for pair in $mounted_items; do
    item=$shared/files/${pair%%:*} source=${pair#*:}
    if [[ -d $source ]]; then mkdir "$item"; else : >"$item"; fi
    chown "$NOBODY:$NOBODY" "$item"
    info_file "$shared/info/${pair%%:*}.trashinfo" "${pair%%:*}"
    mount --bind "$source" "$item" || skip "cannot bind-mount here"
done
mem_before=$(cd "$top/mem" && find . -type f -exec sha256sum {} + | sort)
sync -f "$mnt" || exit 1

shred_prefix=(setpriv --reuid="$NOBODY" --regid="$NOBODY" --clear-groups
    env HOME="$top/home" XDG_DATA_HOME="$top/home/.local/share" QUARN_MOUNTINFO="$top/mountinfo")
run_shred --trash

((status == 1)) || fail "exited $status, not 1 (a trash skipped)"
grep -q -x -F "quarn-shred: $own: not used as a trash, left as it is: not owned by this user (its owner is user 0)" \
    "$top/err" || fail "the trash not owned by nobody is not said"
said_mounted=""
for pair in $mounted_items; do
    said_mounted+="quarn-shred: $shared/files/${pair%%:*}: another file system is mounted on it: not entered
"
done
[[ $(grep -v -F "$own" "$top/err" | sort) == "$(sort <<<"${said_mounted%$'\n'}")" ]] ||
    fail "not said as expected of the mounted items: $(grep -v -F "$own" "$top/err")"
left=$(find "$shared" -mindepth 1 -path "$shared/files/*/*" -prune -o -printf '%P\n' | sort | tr '\n' ' ')
[[ $left == "files files/bounddir files/boundfile files/memdir files/memfile info info/bounddir.trashinfo info/boundfile.trashinfo info/memdir.trashinfo info/memfile.trashinfo " ]] ||
    fail "left in $shared: $left"
for pair in $mounted_items; do
    mountpoint -q "$shared/files/${pair%%:*}" || fail "the mount on ${pair%%:*} is gone"
done
[[ $(cd "$top/mem" && find . -type f -exec sha256sum {} + | sort) == "$mem_before" ]] ||
    fail "the tmpfs bait changed"
[[ -f $own/files/kept && -f $own/info/kept.trashinfo ]] || fail "the skipped trash was touched"

teardown
for name in item lone info sizes kept baitdir baitfile; do
    var=m_$name
    marker=${!var}
    count=$(count_markers "$image")
    echo "markers of $name on the image: $count"
    if [[ $name == kept || $name == bait* ]]; then
        ((count > 0)) || fail "the markers of $name are gone from the image"
    else
        ((count == 0)) || fail "the markers of $name remain on the image"
    fi
done
((failed == 0)) && echo "pass"
exit "$failed"
