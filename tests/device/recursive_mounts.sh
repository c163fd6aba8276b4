#!/bin/bash
# Checks, as root in a mount namespace of its own (so that a failed run
# leaves no mount behind), that quarn-shred -r never leaves the mount of
# the folder given. Sections:
#
#   inside    a tree holding a bind mount of a bait folder (the same file
#             system: told apart by the mount id alone) and a tmpfs holding
#             bait: both are not entered, each is said ("another file
#             system: not entered"), every bait byte and name stays, the
#             folders above them stay and are said, the rest goes; exit 1.
#   given     a folder given that is itself a mount point (a tmpfs): what it
#             holds is shredded, the folder stays and is said; exit 0.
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
    for m in "$top/d/bound" "$top/d/a/mem" "$top/given"; do unmount "$m"; done
}
clean_up_on_exit

# Every entry under FOLDER with its bytes' hash, sorted: what must not change.
contents() { (cd "$1" && find . -printf '%y %p\n' -type f -exec sha256sum {} + | sort); }

# --- inside -----------------------------------------------------------------
case_name=inside
mkdir -p "$top/bait/deeper" "$top/d/a/b" "$top/d/bound" "$top/d/a/mem" "$top/d/c"
echo "bait bytes" >"$top/bait/secret"
echo "deeper bait" >"$top/bait/deeper/file"
mount --bind "$top/bait" "$top/d/bound" || skip "cannot bind-mount here"
mount -t tmpfs -o size=1m tmpfs "$top/d/a/mem" || skip "cannot mount a tmpfs here"
echo "bait in memory" >"$top/d/a/mem/secret"
echo one >"$top/d/a/b/one"
echo two >"$top/d/c/two"
echo three >"$top/d/a/three"
bait_before=$(contents "$top/bait")
mem_before=$(contents "$top/d/a/mem")

cd "$top" || exit 1
run_shred -r d
[[ $status -eq 1 ]] || fail "exit status $status, not 1"
[[ $(contents "$top/bait") == "$bait_before" ]] || fail "the bind-mounted bait changed"
[[ $(contents "$top/d/a/mem") == "$mem_before" ]] || fail "the tmpfs bait changed"
mountpoint -q "$top/d/bound" || fail "the bind mount is gone"
mountpoint -q "$top/d/a/mem" || fail "the tmpfs is gone"
left=$(cd "$top/d" && find . -path ./bound/\* -prune -o -path ./a/mem/\* -prune -o -print | sort | tr '\n' ' ')
[[ $left == ". ./a ./a/mem ./bound " ]] || fail "left: $left"
expected="d/a/mem: another file system: not entered
d/a: kept: it is not empty
d/bound: another file system: not entered
d: kept: it is not empty"
said=$(sed -n 's/^quarn-shred: //p' "$top/err" | sort)
[[ $said == "$(sort <<<"$expected")" ]] || fail "said: $said"
unmount "$top/d/bound"
unmount "$top/d/a/mem"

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

[[ $failed -eq 0 ]] && echo PASS
exit "$failed"
