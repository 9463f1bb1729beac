# The checks every scripted test shares. fail MESSAGE: one failure, said on
# standard error; a script ends by `failures`. The counted checks of the
# scripted tests that make many checks in one run (tests/emu, tests/guest):
# each expect_* is one check, it passes or it says FAIL with what it saw;
# check_finish prints the count and fails when any check failed.

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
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
