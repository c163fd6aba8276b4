#!/bin/bash
# The report of a quarn-shred run (--report): of a complete run, a failed
# one and one stopped by a signal, each checked against the schema in
# docs/; to standard output with -v on standard error; with the names
# hashed; as text. No root needed.
#
# Usage: report.sh PATH/TO/quarn-shred PATH/TO/disk_below.so SCHEMA CHECKER   (77 = skipped)
set -u
shred_bin=${1:?usage: $0 QUARN-SHRED DISK-BELOW SCHEMA CHECKER}
below=${2:?}
schema=${3:?}
checker=${4:?}

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; failed=1; }

python3 -c 'import jsonschema' 2>/dev/null || skip "python3-jsonschema is not installed"

top=$(mktemp -d "${TMPDIR:-/tmp}/quarn-report.XXXXXX") || exit 1
trap 'rm -rf "$top"' EXIT
failed=0
# The machine's own drives add nothing to what is checked.
export QUARN_SYSFS=$top/no-sysfs

valid() {  # REPORT WHAT
    python3 "$checker" "$schema" "$1" || fail "$2: the report does not follow the schema"
}
field() {  # REPORT PYTHON-EXPRESSION-OF-r
    python3 -c "import json,sys; r=json.load(open(sys.argv[1])); print($2)" "$1"
}
expect() {  # WHAT GOT WANTED
    [[ $2 == "$3" ]] || fail "$1: $2, not $3"
}

odd_name=$(printf 'odd\377name')

# A complete run: both files destroyed, one name not UTF-8.
mkdir "$top/complete"
echo secret >"$top/complete/plain"
head -c 20000 /dev/urandom >"$top/complete/$odd_name"
"$shred_bin" --report "$top/complete.json" "$top/complete/plain" "$top/complete/$odd_name" \
    2>"$top/err"
expect "complete: exit status" $? 0
valid "$top/complete.json" complete
expect "complete: completed" "$(field "$top/complete.json" "r['completed'], r['interrupted'], r['summary']['destroyed']")" "True False 2"
expect "complete: the odd name's bytes" \
    "$(field "$top/complete.json" "[f['name'].get('base64') for f in r['files'] if f['name']['text'].endswith('name')][0]")" \
    "$(printf '%s' "$top/complete/$odd_name" | base64 -w0)"
expect "complete: patterns of each file" "$(field "$top/complete.json" "[len(f['patterns']) for f in r['files']]")" "[9, 9]"
expect "complete: renames of each file" "$(field "$top/complete.json" "[sum(x['done'] for x in f['renames']) for f in r['files']]")" "[13, 13]"
expect "complete: the file system's type" "$(field "$top/complete.json" "r['fileSystems'][0]['type'] == '$(stat -f -c %T "$top" | sed 's/ext2\/ext3/ext4/')' or r['fileSystems'][0]['type']")" "True"
expect "complete: the report's mode" "$(stat -c %a "$top/complete.json")" 600

# A failed run: a name that is missing and a FIFO are refused, the file
# between them destroyed; the report still ends whole.
mkdir "$top/failed"
echo secret >"$top/failed/file"
mkfifo "$top/failed/fifo"
"$shred_bin" --report "$top/failed.json" -j 1 "$top/failed/missing" "$top/failed/file" \
    "$top/failed/fifo" 2>"$top/err"
expect "failed: exit status" $? 1
valid "$top/failed.json" failed
expect "failed: completed and counts" \
    "$(field "$top/failed.json" "r['completed'], r['summary']['destroyed'], r['summary']['notDestroyed']")" "True 1 2"
expect "failed: the steps" "$(field "$top/failed.json" "sorted(f['outcome']['step'] for f in r['files'])")" \
    "['missing', 'none', 'notRegular']"

# A folder with -r: its files destroyed, its link, FIFO and folders
# removed by their names.
mkdir -p "$top/tree/t/sub"
echo a >"$top/tree/t/a"
echo b >"$top/tree/t/sub/b"
ln -s a "$top/tree/t/link"
mkfifo "$top/tree/t/fifo"
"$shred_bin" --report "$top/tree.json" -r "$top/tree/t" 2>"$top/err"
expect "tree: exit status" $? 0
valid "$top/tree.json" tree
expect "tree: counts" "$(field "$top/tree.json" "r['completed'], r['summary']['destroyed'], r['summary']['removed']")" "True 2 4"

# An interrupted run: the first write sends SIGTERM; the file in flight
# stops, the next is never begun, the process ends by the signal, and the
# report says all of it.
sanitizer=$(ldd "$shred_bin" | grep -o -m1 -E 'lib(asan|tsan|ubsan)')
if [[ -n $sanitizer ]]; then
    echo "the interrupted run is left out: a preloaded library cannot run with $sanitizer"
else
    mkdir "$top/stopped"
    head -c $((16 << 20)) /dev/zero >"$top/stopped/big"
    echo next >"$top/stopped/next"
    LD_PRELOAD=$below QUARN_DISK_BELOW=stop-at-first-write \
        "$shred_bin" --report "$top/stopped.json" -j 1 "$top/stopped/big" "$top/stopped/next" \
        2>"$top/err"
    expect "interrupted: exit status" $? $((128 + 15))
    valid "$top/stopped.json" interrupted
    expect "interrupted: the end" \
        "$(field "$top/stopped.json" "r['completed'], r['interrupted'], r['signal'], r['summary']['notBegun']")" \
        "False True SIGTERM 1"
    expect "interrupted: the file in flight" \
        "$(field "$top/stopped.json" "r['files'][0]['outcome']['step'], r['files'][0]['outcome']['touched']")" \
        "interrupted True"

    # A folder stopped at its first file: the files its count ahead found
    # and the walk never handed out are not begun, the folder given counts
    # once, and the terminal ends with one line of what is left.
    mkdir -p "$top/stopped-tree/t/sub"
    for name in a b c sub/d sub/e sub/f; do echo "$name" >"$top/stopped-tree/t/$name"; done
    LD_PRELOAD=$below QUARN_DISK_BELOW=stop-at-first-write \
        "$shred_bin" --report "$top/stopped-tree.json" -j 1 -r "$top/stopped-tree/t" 2>"$top/err"
    expect "interrupted tree: exit status" $? $((128 + 15))
    valid "$top/stopped-tree.json" "interrupted tree"
    expect "interrupted tree: what is left" \
        "$(field "$top/stopped-tree.json" "r['summary']['notBegun'], r['summary']['foldersNotWhole'], len(r['files'])")" \
        "5 1 1"
    expect "interrupted tree: the last line" "$(tail -n 1 "$top/err")" \
        "quarn-shred: stopped; left: 5 files not begun, 1 folder not walked to its end"
    expect "interrupted tree: the folder named once" \
        "$(grep -c "stopped-tree/t'*: stopped; not walked to its end" "$top/err")" 1
fi

# To standard output: the document alone there, -v on standard error.
mkdir "$top/stdout"
echo secret >"$top/stdout/file"
"$shred_bin" -v --report - "$top/stdout/file" >"$top/stdout.json" 2>"$top/err"
expect "stdout: exit status" $? 0
valid "$top/stdout.json" "to standard output"
grep -q 'file: deleted$' "$top/err" || fail "stdout: -v did not go to standard error"

# Hashed names: no name of the file appears, and its hash does.
mkdir "$top/hashed"
echo secret >"$top/hashed/unguessable-name"
"$shred_bin" --report "$top/hashed.json" --report-names=hash "$top/hashed/unguessable-name" 2>"$top/err"
expect "hash: exit status" $? 0
valid "$top/hashed.json" hashed
grep -q unguessable "$top/hashed.json" && fail "hash: the name is in the report"
grep -q hashed "$top/hashed.json" && fail "hash: the folder's name is in the report"
expect "hash: the name" "$(field "$top/hashed.json" "len(r['files'][0]['name']['hmacSha256'])")" 64

# As text: the same facts, readable.
mkdir "$top/text"
echo secret >"$top/text/file"
"$shred_bin" --report "$top/text.txt" --report-format=text "$top/text/file" 2>"$top/err"
expect "text: exit status" $? 0
grep -q "^File $top/text/file$" "$top/text.txt" || fail "text: no line for the file"
grep -q "outcome: destroyed" "$top/text.txt" || fail "text: no outcome"
grep -q "completed$" "$top/text.txt" || fail "text: the end is not said"

# The checker itself refuses a report that lacks its end.
field "$top/complete.json" "json.dumps({k: v for k, v in r.items() if k != 'completed'})" >"$top/broken.json"
python3 "$checker" "$schema" "$top/broken.json" 2>/dev/null && fail "the checker took a report without its end"

# A report that cannot be written: nothing is shredded.
mkdir "$top/unwritable"
echo secret >"$top/unwritable/file"
"$shred_bin" --report "$top/no-such-folder/r.json" "$top/unwritable/file" 2>"$top/err"
expect "unwritable: exit status" $? 1
[[ -f $top/unwritable/file ]] || fail "unwritable: the file was shredded without its report"

# Through a shell's pipe (/dev/fd/N): the one link followed, to a pipe a
# program reads. An existing report of the user's is narrowed to 0600.
mkdir "$top/piped"
echo secret >"$top/piped/file"
"$shred_bin" --report >(cat >"$top/piped.json") "$top/piped/file" 2>"$top/err"
expect "piped: exit status" $? 0
wait $!
valid "$top/piped.json" piped
echo old >"$top/kept.json"
chmod 644 "$top/kept.json"
echo secret >"$top/piped/file"
"$shred_bin" --report "$top/kept.json" "$top/piped/file" 2>"$top/err"
expect "kept: exit status and mode" "$? $(stat -c %a "$top/kept.json")" "0 600"
valid "$top/kept.json" kept

[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
