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

# python3 takes longer to start than a run here takes: the checks of the
# reports are gathered, and made at the end in one start of it.
valid() {  # REPORT WHAT: the report follows the schema
    printf '%s\t%s\n' "$1" "$2" >>"$top/valid.tsv"
}
expect_field() {  # WHAT REPORT PYTHON-EXPRESSION-OF-r WANTED: what print(EXPRESSION) prints
    printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$top/fields.tsv"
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
expect_field "complete: completed" "$top/complete.json" "r['completed'], r['interrupted'], r['summary']['destroyed']" "True False 2"
expect_field "complete: the odd name's bytes" \
    "$top/complete.json" "[f['name'].get('base64') for f in r['files'] if f['name']['text'].endswith('name')][0]" \
    "$(printf '%s' "$top/complete/$odd_name" | base64 -w0)"
expect_field "complete: patterns of each file" "$top/complete.json" "[len(f['patterns']) for f in r['files']]" "[9, 9]"
expect_field "complete: renames of each file" "$top/complete.json" "[sum(x['done'] for x in f['renames']) for f in r['files']]" "[13, 13]"
expect_field "complete: the file system's type" "$top/complete.json" "r['fileSystems'][0]['type'] == '$(stat -f -c %T "$top" | sed 's/ext2\/ext3/ext4/')' or r['fileSystems'][0]['type']" "True"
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
expect_field "failed: completed and counts" \
    "$top/failed.json" "r['completed'], r['summary']['destroyed'], r['summary']['notDestroyed']" "True 1 2"
expect_field "failed: the steps" "$top/failed.json" "sorted(f['outcome']['step'] for f in r['files'])" \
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
expect_field "tree: counts" "$top/tree.json" "r['completed'], r['summary']['destroyed'], r['summary']['removed']" "True 2 4"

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
    expect_field "interrupted: the end" \
        "$top/stopped.json" "r['completed'], r['interrupted'], r['signal'], r['summary']['notBegun']" \
        "False True SIGTERM 1"
    expect_field "interrupted: the file in flight" \
        "$top/stopped.json" "r['files'][0]['outcome']['step'], r['files'][0]['outcome']['touched']" \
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
    expect_field "interrupted tree: what is left" \
        "$top/stopped-tree.json" "r['summary']['notBegun'], r['summary']['foldersNotWhole'], len(r['files'])" \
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
expect_field "hash: the name" "$top/hashed.json" "len(r['files'][0]['name']['hmacSha256'])" 64

# As text: the same facts, readable.
mkdir "$top/text"
echo secret >"$top/text/file"
"$shred_bin" --report "$top/text.txt" --report-format=text "$top/text/file" 2>"$top/err"
expect "text: exit status" $? 0
grep -q "^File $top/text/file$" "$top/text.txt" || fail "text: no line for the file"
grep -q "outcome: destroyed" "$top/text.txt" || fail "text: no outcome"
grep -q "completed$" "$top/text.txt" || fail "text: the end is not said"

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

# The reports against the schema, the fields expected of them, and the
# checker itself, which must refuse a report that lacks its end.
python3 - "$checker" "$schema" "$top/valid.tsv" "$top/fields.tsv" "$top/complete.json" \
    "$top/broken.json" <<'CHECK' || failed=1
import contextlib, io, json, os, sys
checker, schema, valid, fields, complete, broken = sys.argv[1:]
sys.path.insert(0, os.path.dirname(checker))
import check_report
failed = False
with open(valid, encoding="utf-8") as f:
    for path, what in (line.rstrip("\n").split("\t") for line in f):
        if check_report.main(["check_report", schema, path]) != 0:
            print(f"FAIL: {what}: the report does not follow the schema")
            failed = True
with open(fields, encoding="utf-8") as f:
    for what, path, expression, wanted in (line.rstrip("\n").split("\t") for line in f):
        try:
            with open(path, encoding="utf-8") as report:
                r = json.load(report)
        except (OSError, ValueError) as error:
            print(f"FAIL: {what}: {error}")
            failed = True
            continue
        said = io.StringIO()
        eval(f"print({expression}, file=said)", {"json": json, "r": r, "said": said})
        got = said.getvalue().rstrip("\n")
        if got != wanted:
            print(f"FAIL: {what}: {got}, not {wanted}")
            failed = True
with open(complete, encoding="utf-8") as f:
    r = json.load(f)
with open(broken, "w", encoding="utf-8") as f:
    json.dump({k: v for k, v in r.items() if k != "completed"}, f)
with contextlib.redirect_stderr(io.StringIO()):
    if check_report.main(["check_report", schema, broken]) == 0:
        print("FAIL: the checker took a report without its end")
        failed = True
sys.exit(1 if failed else 0)
CHECK

[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
