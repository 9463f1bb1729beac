#!/usr/bin/env bash
# The memtap command's --type-of, the refused memory type commands (their
# status, the state file as it was) and the line on standard error when
# another range overrides a new one.
set -uo pipefail
memtap=${1:?usage: type_of_test.sh MEMTAP_BINARY}
. "$(dirname "$0")/../support/checks.sh"
work_folder
english_at_home

# mt STATE ARGS...: memtap on that state file; $out, $err, $status
mt() {
    local state=$1
    shift
    out=$(timeout 20 "$memtap" --state="$work/$state.json" "$@" </dev/null 2>"$work/err")
    status=$?
    err=$(cat "$work/err")
}

# The README's example: the VGA window, RAM across 1 MB, a new WC range.
mt a --reset E0000000,4M
mt a --type-of=A0000 --type-of=F8000,10000 --type-of=E0000000,8M
expect_equal "--type-of: status" 0 "$status"
expect_equal "--type-of: the answer" "000A0000..000BFFFF: UC  fixed 259h
000F8000..000FFFFF: WP  fixed 26Fh
00100000..00107FFF: WB  variable 0
E0000000..E03FFFFF: WC  variable 1
E0400000..E07FFFFF: UC  default type" "$out"
expect_equal "--type-of: nothing on standard error" "" "$err"

# Asking changes nothing, and no screen is drawn.
cp "$work/a.json" "$work/a.before"
mt a --type-of=0
cmp -s "$work/a.json" "$work/a.before" || expect_equal "--type-of leaves the state file alone" same changed

# Values that do not convert, and what --type-of does not combine with: 64,
# a message, the state file untouched.
for bad in --type-of= --type-of=xyz --type-of=1,0 --type-of=1000000000 "--type-of=0 Z" \
    "--type-of=0 --print-screen"; do
    # shellcheck disable=SC2086 # the words of bad are the arguments
    mt a $bad
    expect_equal "$bad: status" 64 "$status"
    [ -n "$err" ] || expect_equal "$bad: a message" "a message" ""
    cmp -s "$work/a.json" "$work/a.before" || expect_equal "$bad: the state file" same changed
done

# Refused commands: the error number, the message under the banner, the
# state file as it was.
refuse() { # STATE COMMAND STATUS MESSAGE
    cp "$work/$1.json" "$work/$1.before"
    mt "$1" "$2"
    expect_equal "$2: status" "$3" "$status"
    expect_equal "$2: message" "$4" "$(sed -n 2p <<<"$out")"
    cmp -s "$work/$1.json" "$work/$1.before" || expect_equal "$2: the state file" same changed
}
mt b --reset Q
refuse b 1/0,4M:WC 9 "Overlaps variable range 0 (WB): memory type undefined"
mt b 1/4000000,32M:WB
refuse b E0000000,4M 10 "Variable range 1 is the firmware's RAM (WB): 2/ is free, 1/ replaces it"
mt c --reset --cpu=ppro-sa1 Q
refuse c E0200000,2M 11 "Pentium Pro up to stepping 7: a variable range must start on a 4 MB boundary"
refuse c 2/70000000,4M:WB 12 "Pentium Pro up to stepping 7: no WC or WB at 70000000..7003FFFF (hangs)"
for profile in 450nx serverworks-le; do
    mt "$profile" --reset --profile="$profile" Q
    refuse "$profile" V 13 "Host bridge with write-combining errata (450NX, ServerWorks LE < rev 6): no WC"
done

# WC inside a UC range: done, status 0, one line on standard error.
mt d --reset 2/C0000000,1G:UC E0000000,4M
expect_equal "covered: status" 0 "$status"
expect_equal "covered: the line on standard error" \
    "memtap: E0000000..E03FFFFF (variable range 1, WC) stays UC: variable range 2 (UC) covers it" "$err"
mt d --type-of=E0000000
expect_equal "covered: --type-of agrees" "E0000000..E03FFFFF: UC  variables 1 (WC) and 2 (UC)" "$out"

check_finish
