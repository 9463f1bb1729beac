#!/usr/bin/env bash
# The memtap command end to end: its options, exit statuses, where the state
# file lives and how it changes.
set -uo pipefail
memtap=${1:?usage: cli_test.sh MEMTAP_BINARY}
. "$(dirname "$0")/../support/checks.sh"
work_folder
english_at_home

# run NAME ARGS...: runs memtap with stdin from /dev/null, keeps stdout and
# stderr in $work/NAME.out and $work/NAME.err, sets $status.
run() {
    local name=$1
    shift
    timeout 20 "$memtap" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err"
    status=$?
}
expect_status() { # NAME WANTED
    [ "$status" -eq "$2" ] || fail "$1: status $status, wanted $2 ($(head -c 300 "$work/$1.err"))"
}
expect_in() { # NAME FILE TEXT
    grep -qF -- "$3" "$2" || fail "$1: '$3' not in $(basename "$2")"
}

# --help, --version and the lists: status 0, on standard output, and no
# state file anywhere.
run help --help
expect_status help 0
expect_in help "$work/help.out" "Usage: memtap [OPTION]... [COMMAND]..."
for option in --state=FILE --reset --profile=NAME --cpu=NAME --trace --print-screen --help --version; do
    expect_in help "$work/help.out" "$option"
done
run version --version
expect_status version 0
[ "$(head -n1 "$work/version.out")" = "memtap 1.1" ] || fail "version: first line is not 'memtap 1.1'"
[ "$(wc -l <"$work/version.out")" -eq 2 ] || fail "version: not two lines"
run profiles --profile=list
expect_status profiles 0
for name in natoma orion v86; do
    grep -qE "^$name +[^ ]" "$work/profiles.out" || fail "profiles: no line for $name"
done
run cpus --cpu=list
expect_status cpus 0
grep -qE "^ppro +[^ ]" "$work/cpus.out" || fail "cpus: no line for ppro"
[ ! -e "$HOME/.local" ] || fail "help, version or a list created the state folder"

# getopt's forms: -h and -V, abbreviations, a value as the next argument.
run short_h -h
cmp -s "$work/short_h.out" "$work/help.out" || fail "-h is not --help"
run short_v Q -V
cmp -s "$work/short_v.out" "$work/version.out" || fail "-V after a command is not --version"
run abbreviated --vers
cmp -s "$work/abbreviated.out" "$work/version.out" || fail "--vers is not --version"
run separated --state "$work/separated.json" --prof orion Q
expect_status separated 0
grep -q '"profile": "orion"' "$work/separated.json" || fail "separated: --state FILE --prof orion not taken"
# After --, every argument is a command; before it a command that starts
# with - is an option error.
run dashes --state "$work/separated.json" -- --help
expect_status dashes 1
expect_in dashes "$work/dashes.out" "Input Error"

# Bad options: status 64, a message, nothing created or changed.
for bad in --bogus --state= --profile=triton --cpu=686 --reset=1 --h -x -16M,16M:UC -; do
    run bad "$bad" Q
    expect_status "bad $bad" 64
    [ -s "$work/bad.err" ] || fail "bad $bad: no message"
    [ ! -s "$work/bad.out" ] || fail "bad $bad: wrote to standard output"
done
# --host with an option of the simulated machine: 64, before any check of
# the PC or any state file.
for option in --state=x.json --profile=orion --cpu=ppro --reset; do
    run host_bad --host "$option" Z
    expect_status "--host $option" 64
    expect_in "--host $option" "$work/host_bad.err" "leave out --state, --profile, --cpu and --reset"
    [ ! -s "$work/host_bad.out" ] || fail "--host $option: wrote to standard output"
done
[ ! -e "$HOME/.local" ] || fail "a bad option created the state folder"

# Where the state file lives: --state, $MEMTAP_STATE, $XDG_STATE_HOME, ~/.local/state.
run default Q
expect_status default 0
[ -f "$HOME/.local/state/memtap/machine.json" ] || fail "default: no state file at ~/.local/state/memtap"
XDG_STATE_HOME=$work/xdg run xdg Q
[ -f "$work/xdg/memtap/machine.json" ] || fail "xdg: no state file at \$XDG_STATE_HOME/memtap"
mkdir -p "$work/env" "$work/opt" # a named file's folder must be there
MEMTAP_STATE=$work/env/m.json run env Q
[ -f "$work/env/m.json" ] || fail "env: no state file at \$MEMTAP_STATE"
MEMTAP_STATE=$work/env/m.json run option --state="$work/opt/m.json" Q
[ -f "$work/opt/m.json" ] || fail "option: --state does not win over \$MEMTAP_STATE"

# The same fresh machine every time it is created.
cmp -s "$HOME/.local/state/memtap/machine.json" "$work/xdg/memtap/machine.json" ||
    fail "two fresh state files differ"
fresh=$work/xdg/memtap/machine.json

# --print-screen: a screen of 25 lines on standard output, status 0.
run print_q --state="$work/p.json" --print-screen Q
expect_status print_q 0
[ "$(wc -l <"$work/print_q.out")" -eq 25 ] || fail "print_q: not 25 lines"
# Q as a parameter quits before anything is drawn: the exit handler leaves a
# blank screen. Z as a parameter draws the status screen and leaves it.
[ -z "$(tr -d '\n' <"$work/print_q.out")" ] || fail "print_q: the screen is not blank"
run print_z --state="$work/p.json" --print-screen Z
expect_status print_z 0
[ "$(head -n1 "$work/print_z.out")" = "Pentium Pro Chipset / Memory Type Range Register" ] ||
    fail "print_z: no banner in the first line"
expect_in print_z "$work/print_z.out" " PPro, Model:1, Step:9"
expect_in print_z "$work/print_z.out" "0:00000000..03FFFFFF: WB    0 MB ..    64 MB"
printf 'L\nZ\n\n' | timeout 20 "$memtap" --state="$work/p.json" --print-screen >"$work/print_lz.out" 2>"$work/print_lz.err"
status=$?
expect_status print_lz 0
[ "$(wc -l <"$work/print_lz.out")" -eq 25 ] || fail "print_lz: not 25 lines"
[ "$(head -n1 "$work/print_lz.out")" = "Pentium Pro Chipset / Memory Type Range Register" ] ||
    fail "print_lz: no banner in the first line"
expect_in print_lz "$work/print_lz.out" "Eingabe V[:xx] für VGA-Bereich"
if grep -q ' $' "$work/print_lz.out"; then fail "print_lz: trailing blanks"; fi

# Redirected standard output gets the screen text, without the prompt.
run redirected --state="$work/p.json" Z
expect_status redirected 0
expect_in redirected "$work/redirected.out" "Pentium Pro Chipset / Memory Type Range Register"
if grep -q "Input " "$work/redirected.out"; then fail "redirected: prompt written"; fi

# --trace: the accesses on standard error, in the documented format.
run trace --state="$work/p.json" --trace Q
expect_status trace 0
expect_in trace "$work/trace.err" "trace: smsw -> 0000"
if grep -q "trace:" "$work/trace.out"; then fail "trace: accesses on standard output"; fi
# A trace that cannot be written is an I/O error, as is the screen text.
timeout 20 "$memtap" --state="$work/p.json" --trace Q </dev/null >/dev/null 2>/dev/full
status=$?
expect_status trace_full 74
run quiet --state="$work/p.json" Q
[ ! -s "$work/quiet.err" ] || fail "quiet: standard error not empty without --trace"

# Closed standard descriptors: the text and the trace land in no file that
# memtap opens, and a closed standard output is a failed write.
state=$work/closed.json
timeout 20 "$memtap" --state="$state" Z </dev/null >&- 2>"$work/closed.err"
status=$?
expect_status closed 74
timeout 20 "$memtap" --state="$state" --trace Q </dev/null >/dev/null 2>&-
status=$?
expect_status closed_trace 0
[ ! -s "$state.lock" ] || fail "closed: the screen text or the trace went into the lock file"
timeout 20 "$memtap" --state="$state" Q <&- >/dev/null 2>&1
status=$?
expect_status closed_input 0

# Exit statuses of the program: the error number, 3 without a host bridge.
state=$work/status.json
run e1 --state="$state" xyz
expect_status e1 1
expect_in e1 "$work/e1.out" "Input Error"
run e4 --state="$state" V:XX
expect_status e4 4
run e3 --state="$state" --reset --profile=no-host-bridge Q
expect_status e3 3
run e5 --state="$state" --reset --profile=v86 Q
expect_status e5 5
run e6 --state="$state" --reset --profile=natoma --cpu=pentium Q
expect_status e6 6

# A break while memtap waits for a line: status 130, and what it had done
# before it waited was saved there.
state=$work/break.json
fifo=$work/input
mkfifo "$fifo"
timeout 20 "$memtap" --state="$state" --print-screen <"$fifo" >"$work/break.out" 2>"$work/break.err" &
pid=$!
exec 3>"$fifo"
for _ in $(seq 200); do
    [ -f "$state" ] && break
    sleep 0.05
done
[ -f "$state" ] || fail "break: the state was not saved before waiting for input"
kill -INT "$pid"
wait "$pid"
status=$?
exec 3>&-
expect_status break 130
expect_in break "$work/break.out" "^C"
cmp -s "$state" "$fresh" || fail "break: state file is not the fresh machine"

# Parameters as the DOS command tail gives them: every argument splits at
# blanks and control characters, empty ones vanish.
state=$work/split.json
run split_lz --state="$state" --print-screen "L Z"
run split_l_z --state="$state" --print-screen L Z
expect_status split_lz 0
cmp -s "$work/split_lz.out" "$work/split_l_z.out" || fail "split: 'L Z' is not L then Z"
for args in '"" Z' '" " Z' "\$'\\t'Z"; do
    eval "run split_empty --state=\"\$state\" --print-screen $args"
    expect_status "split $args" 0
    [ "$(head -n1 "$work/split_empty.out")" = "Pentium Pro Chipset / Memory Type Range Register" ] ||
        fail "split: $args did not run Z"
done

# 32768 commands do not fit the program's 16-bit count: refused before
# anything runs, the state file unchanged.
state=$work/many.json
run many_fresh --state="$state" Q
cp "$state" "$work/many.before"
mapfile -t many < <(yes V | head -n 32767)
run many --state="$state" "${many[@]}" "E0000000,4M"
expect_status many 64
expect_in many "$work/many.err" "32768 commands given; at most 32767 can be counted"
[ ! -s "$work/many.out" ] || fail "many: wrote to standard output"
cmp -s "$state" "$work/many.before" || fail "many: the state file changed"
run most --state="$state" "${many[@]}"
expect_status most 0

# A command longer than its limit (a parameter beyond 255 characters, a piped
# line beyond the line input's 126) is an input error and never runs in part:
# cut among its zeros, 0/0,0...064M:UC would switch off the RAM range 0.
state=$work/long.json
run long_fresh --state="$state" Q
cp "$state" "$work/long.before"
long_command() { printf '0/0,%s64M:UC' "$(printf "%$(($1 - 10))s" '' | tr ' ' 0)"; }
for case in parameter:256 line:127 line:258; do
    length=${case#*:}
    if [ "${case%:*}" = parameter ]; then
        run long --state="$state" --print-screen "$(long_command "$length")"
    else
        printf '%s\n' "$(long_command "$length")" |
            timeout 20 "$memtap" --state="$state" --print-screen >"$work/long.out" 2>"$work/long.err"
        status=$?
    fi
    expect_status "long $case" 1
    expect_in "long $case" "$work/long.out" "Input Error"
    cmp -s "$state" "$work/long.before" || fail "long $case: the state file changed"
done
run long_ok --state="$state" "$(long_command 255)"
expect_status long_ok 0
if cmp -s "$state" "$work/long.before"; then fail "long_ok: 255 characters did not run"; fi

# A changed machine; --reset puts it back; the profile cannot change without it.
state=$work/reset.json
run change --state="$state" E0000000,4M S1
expect_status change 0
if cmp -s "$state" "$fresh"; then fail "change: E0000000,4M S1 did not change the state file"; fi
cp "$state" "$work/changed.json"
run switch --state="$state" --profile=orion Q
expect_status switch 64
expect_in switch "$work/switch.err" "add --reset"
cmp -s "$state" "$work/changed.json" || fail "switch: a refused profile change changed the file"
run reset --state="$state" --reset Q
expect_status reset 0
cmp -s "$state" "$fresh" || fail "reset: --reset did not give the fresh machine"
run reset_orion --state="$state" --reset --profile=orion Q
expect_status reset_orion 0
grep -q '"profile": "orion"' "$state" || fail "reset_orion: profile not orion"
run orion_again --state="$state" --profile=orion Q
expect_status orion_again 0

# A damaged file: status 65, a message naming it, the file unchanged.
state=$work/damaged.json
printf '{"version": 1, "profile": ' >"$state"
cp "$state" "$work/damaged.copy"
run damaged --state="$state" V
expect_status damaged 65
expect_in damaged "$work/damaged.err" "$state: not valid JSON"
cmp -s "$state" "$work/damaged.copy" || fail "damaged: file changed"

# A state file reached through a symbolic link: the file it names changes,
# the link stays a link.
target=$work/real/machine.json
mkdir -p "$work/real" "$work/links"
run linked_fresh --state="$target" Q
ln -s "$target" "$work/links/machine.json"
cp "$target" "$work/linked.before"
run linked --state="$work/links/machine.json" E0000000,4M
expect_status linked 0
[ -L "$work/links/machine.json" ] || fail "linked: the link was replaced by a file"
if cmp -s "$target" "$work/linked.before"; then fail "linked: the file the link names did not change"; fi

checks_end "all memtap command checks passed"
