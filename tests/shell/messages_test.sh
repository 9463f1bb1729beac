#!/usr/bin/env bash
# What the memtap command says besides its screen: the error line on
# standard error when standard output is no terminal (and none in a
# terminal), the notice for a variable-range size rounded down, and /? as
# the help page.
set -uo pipefail
memtap=${1:?usage: messages_test.sh MEMTAP_BINARY}
memtap=$(cd "$(dirname "$memtap")" && pwd)/$(basename "$memtap")
. "$(dirname "$0")/../support/checks.sh"
work_folder
english_at_home
unset POSIXLY_CORRECT
export MEMTAP_STATE=$work/machine.json
# check NAME WANTED_STATUS WANTED_STDERR ARGS...: stdout into a file; the
# country from $COUNTRY_LOCALE when set.
check() {
    local name=$1 status=$2 wanted=$3
    shift 3
    LC_ALL=${COUNTRY_LOCALE:-C} timeout 20 "$memtap" "$@" </dev/null >"$work/out" 2>"$work/err"
    local got=$?
    [ "$got" -eq "$status" ] || fail "$name: status $got, wanted $status"
    [ "$(cat "$work/err")" = "$wanted" ] || fail "$name: standard error '$(cat "$work/err")', wanted '$wanted'"
}

# The error line names the failing command as given, the message in the
# language of the screen; an error before any command names none.
check input 1 "memtap: Input Error ('xyz')" --reset V xyz Z
grep -qx "Input Error" "$work/out" || fail "input: the message left standard output"
check type 4 "memtap: Unknown attribut ('e0000000,4m:qq')" e0000000,4m:qq
COUNTRY_LOCALE=de_DE.UTF-8 check german 1 "memtap: Fehler bei der Eingabe ('ä')" ä
check overlap 9 "memtap: Overlaps variable range 0 (WB): memory type undefined ('5/0,4M')" 5/0,4M
check v86 5 "memtap: Virtual mode: EMM386, QEMM, Window-DOS-Box) => break" --reset --profile=v86 Z
check bridge 3 "memtap: Hostbridge nicht gefunden" --reset --profile=no-host-bridge Z
"$memtap" --reset --profile=natoma Q
out=$(printf 'V\n1/x,4M\n' | "$memtap" --reset 2>"$work/err")
[ "$(cat "$work/err")" = "memtap: Input Error ('1/x,4M')" ] || fail "typed: standard error '$(cat "$work/err")'"
[[ $out == *"Input Error"* ]] || fail "typed: no message in the captured output"
check fine 0 "" --reset V E0000000,4M Z

# In a terminal the screen shows the error: nothing on standard error.
script -qec "'$memtap' xyz 2>'$work/tty.err'" /dev/null >"$work/tty.out" </dev/null
grep -q "Input Error" "$work/tty.out" || fail "terminal: no message on the screen"
[ ! -s "$work/tty.err" ] || fail "terminal: standard error '$(cat "$work/tty.err")'"

# A size that is no power of two: the mask rounds it down, one line says so,
# status 0; a power of two and a fixed range say nothing.
check rounded 0 "memtap: variable range 1 covers E0000000..E01FFFFF, 2 MB of the 3 MB asked for: the size of a variable range is a power of two" \
    --reset E0000000,3M
check rounded_odd 0 "memtap: variable range 3 covers F8000000..F8001FFF, 8 KB of the 3100h bytes asked for: the size of a variable range is a power of two" \
    3/F8000000,3100
check exact 0 "" --reset E0000000,2M C0000,3000 Z
grep -q "1:E0000000..E01FFFFF: WC" "$work/out" || fail "exact: range 1 not E0000000..E01FFFFF"

# /? is the help page, as H is.
check help_h 0 "" --print-screen H
cp "$work/out" "$work/help_h"
check help_slash 0 "" --print-screen /?
cmp -s "$work/out" "$work/help_h" || fail "/? does not show the help page H shows"
grep -q "Help Menu" "$work/out" || fail "/?: no help page"
# ... also where the checks before every command would refuse the machine.
check help_v86 0 "" --reset --profile=v86 --print-screen /?
cmp -s "$work/out" "$work/help_h" || fail "/? on the v86 machine is not the help page"

checks_end "messages: the error line, the rounding notice and /? as they should be"
