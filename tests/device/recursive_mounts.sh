#!/bin/bash
# Checks, as root in a mount namespace of its own (so that a failed run
# leaves no mount behind), that quarn-shred -r never leaves the mount of
# the folder given. Sections:
#
#   inside    a tree holding bind mounts of a bait folder and of a bait
#             file of the same file system (told apart by the mount id
#             alone), of a bait file of a tmpfs, and a tmpfs holding bait:
#             none is entered or opened, each is said ("another file system
#             is mounted on it: not entered"), every bait byte and name
#             stays, the folders above them stay and are said, the rest
#             goes; exit 1.
#   given     a folder given that is itself a mount point (a tmpfs): what it
#             holds is shredded, the folder stays and is said; exit 0.
#   file      a file given that a bait file is bound over, of the same file
#             system and of a tmpfs, with and without -r: refused untouched
#             ("a file is mounted over this name: not shredded"); exit 1.
#
# Usage: recursive_mounts.sh PATH/TO/quarn-shred     (needs root; 77 = skipped)
set -u
# shellcheck source=tests/device/lib.sh
. "$(dirname "$0")/lib.sh"

shred_bin=${1:?usage: $0 PATH/TO/quarn-shred}

if [[ ${QUARN_IN_MOUNT_NAMESPACE:-} != 1 ]]; then
    need_root unshare mount mountpoint sha256sum
    unshare -m true 2>/dev/null || skip "no mount namespace can be made here (unshare -m)"
    QUARN_IN_MOUNT_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
fi

failed=0
fail() { echo "FAIL: $case_name: $*"; failed=1; }

top=$(mktemp -d "${TMPDIR:-/tmp}/quarn-recursive.XXXXXX") || exit 1
teardown() {
    local m
    for m in "$top/d/bound" "$top/d/a/mem" "$top/d/a/file" "$top/d/c/memfile" "$top/given" \
        "$top/f/same" "$top/f/other" "$top/mem"; do unmount "$m"; done
}
clean_up_on_exit

# Every entry under FOLDER with its bytes' hash, sorted: what must not change.
contents() { (cd "$1" && find . -printf '%y %p\n' -type f -exec sha256sum {} + | sort); }

# --- inside -----------------------------------------------------------------
case_name=inside
mkdir -p "$top/bait/deeper" "$top/d/a/b" "$top/d/bound" "$top/d/a/mem" "$top/d/c" "$top/mem"
echo "bait bytes" >"$top/bait/secret"
echo "deeper bait" >"$top/bait/deeper/file"
mount -t tmpfs -o size=1m tmpfs "$top/mem" || skip "cannot mount a tmpfs here"
echo "bait of another file system" >"$top/mem/secret"
mount --bind "$top/bait" "$top/d/bound" || skip "cannot bind-mount here"
mount -t tmpfs -o size=1m tmpfs "$top/d/a/mem" || skip "cannot mount a tmpfs here"
echo "bait in memory" >"$top/d/a/mem/secret"
# Files bound over names: the mount point is a file of its own, whose
# bytes would stay while the bait's were overwritten.
echo "under the bound file" >"$top/d/a/file"
echo "under the bound file" >"$top/d/c/memfile"
mount --bind "$top/bait/deeper/file" "$top/d/a/file" || skip "cannot bind-mount a file here"
mount --bind "$top/mem/secret" "$top/d/c/memfile" || skip "cannot bind-mount a file here"
echo one >"$top/d/a/b/one"
echo two >"$top/d/c/two"
echo three >"$top/d/a/three"
bait_before=$(contents "$top/bait")
mem_before=$(contents "$top/d/a/mem")
other_before=$(contents "$top/mem")

cd "$top" || exit 1
run_shred -r d
[[ $status -eq 1 ]] || fail "exit status $status, not 1"
[[ $(contents "$top/bait") == "$bait_before" ]] || fail "the bind-mounted bait changed"
[[ $(contents "$top/d/a/mem") == "$mem_before" ]] || fail "the tmpfs bait changed"
[[ $(contents "$top/mem") == "$other_before" ]] || fail "the bait of another file system changed"
for m in d/bound d/a/mem d/a/file d/c/memfile; do
    mountpoint -q "$top/$m" || fail "the mount on $m is gone"
done
left=$(cd "$top/d" && find . -path ./bound/\* -prune -o -path ./a/mem/\* -prune -o -print | sort | tr '\n' ' ')
[[ $left == ". ./a ./a/file ./a/mem ./bound ./c ./c/memfile " ]] || fail "left: $left"
mounted="another file system is mounted on it: not entered"
expected="d/a/mem: $mounted
d/a/file: $mounted
d/a: kept: it is not empty
d/bound: $mounted
d/c/memfile: $mounted
d/c: kept: it is not empty
d: kept: it is not empty"
said=$(sed -n 's/^quarn-shred: //p' "$top/err" | sort)
[[ $said == "$(sort <<<"$expected")" ]] || fail "said: $said"
for m in d/bound d/a/mem d/a/file d/c/memfile; do unmount "$top/$m"; done
[[ $(cat "$top/d/a/file" "$top/d/c/memfile") == "under the bound file
under the bound file" ]] || fail "the files under the mounts changed"

# --- given ------------------------------------------------------------------
case_name=given
mkdir -p "$top/given"
mount -t tmpfs -o size=1m tmpfs "$top/given" || skip "cannot mount a tmpfs here"
mkdir -p "$top/given/x/y"
echo f >"$top/given/x/y/f"
echo g >"$top/given/g"
run_shred -r given/
[[ $status -eq 0 ]] || fail "exit status $status, not 0"
mountpoint -q "$top/given" || fail "the mount point is gone"
[[ -z $(ls -A "$top/given") ]] || fail "left in it: $(ls -A "$top/given")"
grep -qx "quarn-shred: given: a mount point: what it held was shredded, the folder itself is kept" \
    "$top/err" || fail "the kept mount point was not said"

# --- file -------------------------------------------------------------------
# Each row: a FILE given, with or without -r, that a bait file is bound over.
mkdir -p "$top/f"
for row in "same bait/secret" "other mem/secret"; do
    read -r name source <<<"$row"
    echo "under the bound file" >"$top/f/$name"
    mount --bind "$top/$source" "$top/f/$name" || skip "cannot bind-mount a file here"
done
bait_before=$(contents "$top/bait")
other_before=$(contents "$top/mem")
for option in "" -r; do
    for name in same other; do
        case_name="file f/$name${option:+ with $option}"
        run_shred $option "f/$name"
        [[ $status -eq 1 ]] || fail "exit status $status, not 1"
        [[ $(reasons_for "f/$name") == "a file is mounted over this name: not shredded" ]] ||
            fail "the refusal was not said"
        [[ -z $(temporary_names "$top/f") ]] || fail "renamed: $(temporary_names "$top/f")"
        mountpoint -q "$top/f/$name" || fail "the mount is gone"
        [[ $(contents "$top/bait") == "$bait_before" ]] || fail "the bait changed"
        [[ $(contents "$top/mem") == "$other_before" ]] || fail "the other file system's bait changed"
    done
done

[[ $failed -eq 0 ]] && echo PASS
exit "$failed"
