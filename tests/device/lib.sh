# Pieces shared by the tests on loop devices; sourced, not run.
# They expect $shred_bin (the quarn-shred under test) and $top (the test's
# temporary folder) to be set, and new_marker $MARKER_LEN.

# A marker that appears nowhere else: MARKER_LEN letters and digits.
new_marker() {
    local m=QUARN
    while ((${#m} < MARKER_LEN)); do
        m+=$(head -c 64 /dev/urandom | tr -dc 'A-Za-z0-9')
    done
    echo "${m:0:MARKER_LEN}"
}

# Runs quarn-shred on the arguments with its output in $top/out and
# $top/err, shows the command, its exit status and output, and leaves the
# exit status in $status.
run_shred() {
    echo "+ $shred_bin $*"
    "$shred_bin" "$@" >"$top/out" 2>"$top/err"
    status=$?
    echo "exit status: $status"
    sed 's/^/stdout: /' "$top/out"
    sed 's/^/stderr: /' "$top/err"
}
