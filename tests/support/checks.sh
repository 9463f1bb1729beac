# The checks every scripted test shares. fail MESSAGE: one failure, said on
# standard error; such a script ends in `checks_end SUMMARY`. The counted
# checks of the scripted tests that make many checks in one run (tests/emu,
# tests/guest): each expect_* is one check, it passes or it says FAIL with
# what it saw; check_finish prints the count and fails when any check failed.

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# checks_end SUMMARY: the end of a script that counts by fail: SUMMARY when
# nothing failed (status 0), else the count on standard error (status 1).
checks_end() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "$1"
    exit 0
}

# work_folder: $work, a scratch folder that goes when the script ends.
work_folder() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}

# english_at_home: English texts, no state file or language that the caller
# chose, and an empty home folder in $work.
english_at_home() {
    unset MEMTAP_STATE XDG_STATE_HOME LC_MESSAGES LANG
    export LC_ALL=C HOME=$work/home
    mkdir -p "$HOME"
}

CHECKS=0
FAILURES=0

check_pass() {
    CHECKS=$((CHECKS + 1))
}

check_fail() {
    CHECKS=$((CHECKS + 1))
    FAILURES=$((FAILURES + 1))
    echo "FAIL: $*" >&2
}

# expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
    if [ "$2" == "$3" ]; then
        check_pass
    else
        check_fail "$1"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' >&2
    fi
}

# expect_line WHAT TEXT LINE: TEXT has LINE as one whole line
expect_line() {
    if grep -qxF -- "$3" <<<"$2"; then
        check_pass
    else
        check_fail "$1: no line [$3] in"
        sed 's/^/    | /' <<<"$2" >&2
    fi
}

# expect_match WHAT TEXT PATTERN: a line of TEXT matches the regex
expect_match() {
    if grep -qE -- "$3" <<<"$2"; then
        check_pass
    else
        check_fail "$1: no line matching [$3] in"
        sed 's/^/    | /' <<<"$2" >&2
    fi
}

check_finish() {
    echo "$((CHECKS - FAILURES)) passed, $FAILURES failed"
    [ "$FAILURES" -eq 0 ]
}
