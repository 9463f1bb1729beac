#!/usr/bin/env bash
# The manual page (build/memtap.1 beside the binary): it renders without a
# warning, carries the version of --version, and --help, the page and the
# program's sources name the same options and exit statuses, so a new option
# or status that reaches one of them and not the others fails here.
set -uo pipefail
memtap=${1:?usage: man_page_test.sh MEMTAP_BINARY}
build=$(cd "$(dirname "$memtap")" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
page=$build/memtap.1
. "$(dirname "$0")/../support/checks.sh"
work_folder
export LC_ALL=C.UTF-8
# same WHAT NAME_A FILE_A NAME_B FILE_B: the two sorted lists are equal.
same() {
    local what=$1
    if ! diff <(sort -u "$3") <(sort -u "$5") >"$work/diff"; then
        fail "$what differ between $2 (<) and $4 (>): $(grep '^[<>]' "$work/diff" | tr '\n' ' ')"
    fi
}
# section NAME: the lines of the page's section NAME, up to the next .SH.
section() {
    awk -v name="$1" '/^\.SH / { on = ($0 == ".SH " name) || ($0 == ".SH \"" name "\""); next } on' "$page"
}
# tagged: the first line after each .TP of the section on standard input.
tagged() {
    awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }'
}
# ranges: each number, and each range a..b spelt out.
ranges() {
    grep -oE '[0-9]+(\.\.[0-9]+)?' | while IFS= read -r n; do
        if [[ $n == *..* ]]; then seq "${n%..*}" "${n#*..}"; else echo "$n"; fi
    done
}

[ -f "$page" ] || { echo "FAIL: no $page" >&2; exit 1; }

# Rendering: groff's warnings all on, and man as a user runs it.
groff -ww -man -Tutf8 -z "$page" 2>"$work/groff.err" || fail "groff failed"
[ ! -s "$work/groff.err" ] || fail "groff -ww: $(head -n 5 "$work/groff.err")"
MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err" || fail "man -l failed"
[ ! -s "$work/man.err" ] || fail "man -l: $(head -n 5 "$work/man.err")"
for name in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" FILES ENVIRONMENT EXAMPLES; do
    grep -qx "$name" "$work/man.txt" || fail "no section $name"
done
for variable in MEMTAP_STATE XDG_STATE_HOME LANG; do
    section ENVIRONMENT | grep -q "$variable" || fail "ENVIRONMENT does not name $variable"
done

# The version: the page's header shows the first line of --version.
version=$("$memtap" --version | head -n 1)
grep -q "^\.TH MEMTAP 1 \"[0-9-]*\" \"$version\"" "$page" || fail "the page's header is not for '$version'"

# Options: each "  --name" line of --help, each .TP entry of OPTIONS, each
# long option of the parser's getopt_long table.
"$memtap" --help >"$work/help.txt"
sed -n '/^Options:/,/^$/p' "$work/help.txt" | grep -oE '^  --[a-z][a-z-]*' | tr -d ' ' >"$work/help.options"
section OPTIONS | tagged | sed 's/\\-/-/g' | grep -oE '^\.B[A-Z]* --[a-z][a-z-]*' | sed 's/^[^ ]* //' \
    >"$work/man.options"
sed -n 's/^ *{"\([a-z][a-z-]*\)", [a-z_]*argument,.*/--\1/p' "$src/src/platform/linux/options.cpp" \
    >"$work/code.options"
[ "$(wc -l <"$work/help.options")" -ge 8 ] || fail "found only $(wc -l <"$work/help.options") options in --help"
same options "--help" "$work/help.options" "the man page" "$work/man.options"
same options "the parser" "$work/code.options" "--help" "$work/help.options"

# Exit statuses: the numbers and ranges of --help's "Exit status:"
# paragraph, each .TP entry of EXIT STATUS, and the program's error codes and
# the command's own statuses in the sources (the 128 + signal statuses have
# no constant there and are checked between --help and the page alone).
sed -n '/^Exit status:/,/^$/p' "$work/help.txt" | ranges >"$work/help.statuses"
section "EXIT STATUS" | tagged | sed -n 's/^\.B \([0-9][0-9]*\)$/\1/p' >"$work/man.statuses"
{
    echo 0
    sed -n '/^enum ErrorCode/,/^}/s/.*= *\([0-9][0-9]*\),.*/\1/p' "$src/src/platform/errors.h"
    sed -n 's/^const int EXIT_[A-Z_]* *= *\([0-9][0-9]*\);.*/\1/p' "$src/src/platform/linux/options.h"
} >"$work/code.statuses"
grep -qx 129 "$work/help.statuses" || fail "found no 129 in --help's exit statuses"
same "exit statuses" "--help" "$work/help.statuses" "the man page" "$work/man.statuses"
grep -vxFf "$work/help.statuses" "$work/code.statuses" >"$work/missing" &&
    fail "statuses in the sources but not in --help: $(tr '\n' ' ' <"$work/missing")"

checks_end "man page: renders cleanly, agrees with --help and the sources"
