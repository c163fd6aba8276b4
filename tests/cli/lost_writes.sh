#!/bin/bash
# Shows that quarn-shred finds writes that vanished below it and keeps the
# file: a library loaded with LD_PRELOAD answers every write of a regular
# file as done and writes nothing, so the file still holds its old bytes
# when it is read back. No root needed.
#
# Usage: lost_writes.sh PATH/TO/quarn-shred PATH/TO/disk_below.so   (77 = skipped)
set -u
shred_bin=${1:?usage: $0 PATH/TO/quarn-shred PATH/TO/disk_below.so}
below=${2:?usage: $0 PATH/TO/quarn-shred PATH/TO/disk_below.so}

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; failed=1; }

# A sanitizer's runtime must come first among the libraries; a library
# preloaded before it stops the program at its start.
sanitizer=$(ldd "$shred_bin" | grep -o -m1 -E 'lib(asan|tsan|ubsan)')
[[ -z $sanitizer ]] ||
    skip "a preloaded library cannot run with $sanitizer, which quarn-shred is built with"

top=$(mktemp -d "${TMPDIR:-/tmp}/quarn-lost.XXXXXX") || exit 1
trap 'rm -rf "$top"' EXIT
failed=0

for verify in last all; do
    rm -rf "$top/dir" && mkdir "$top/dir"
    head -c 100000 /dev/urandom >"$top/original"
    cp "$top/original" "$top/dir/secret"
    echo "+ LD_PRELOAD=disk_below.so QUARN_DISK_BELOW=lose-writes quarn-shred --verify=$verify"
    LD_PRELOAD=$below QUARN_DISK_BELOW=lose-writes "$shred_bin" --verify=$verify "$top/dir/secret" \
        >"$top/out" 2>"$top/err"
    status=$?
    sed 's/^/stderr: /' "$top/err"
    [[ $status -eq 1 ]] || fail "--verify=$verify: exit status $status, not 1"
    # At the first byte that differs from the pattern (the old bytes may
    # hold the pattern's first by chance), read past the cache, or through
    # it where the cache kept the pages.
    grep -q -E "secret: verification failed at byte [0-9]+ \(read (past|through) the cache\); the file is left as '.*/dir/XOMADRUL\.[$][$][$]'$" \
        "$top/err" || fail "--verify=$verify: no verification failure said"
    [[ -f $top/dir/XOMADRUL.\$\$\$ ]] || fail "--verify=$verify: the file was not kept"
    cmp -s "$top/original" "$top/dir/XOMADRUL.\$\$\$" ||
        fail "--verify=$verify: the file kept does not hold its old bytes"
done

# Without the check the loss goes unseen: what --verify=none gives up.
rm -rf "$top/dir" && mkdir "$top/dir" && head -c 100000 /dev/urandom >"$top/dir/secret"
LD_PRELOAD=$below QUARN_DISK_BELOW=lose-writes "$shred_bin" --verify=none "$top/dir/secret" ||
    fail "--verify=none: exit status $?, not 0"

[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
