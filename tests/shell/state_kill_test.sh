#!/usr/bin/env bash
# memtap killed with SIGKILL at random moments: the state file always holds,
# byte for byte, either the state before the killed run's command or the
# state after it, and it always loads.
set -uo pipefail
memtap=${1:?usage: state_kill_test.sh MEMTAP_BINARY}
rounds=${2:-300}
work=$(mktemp -d)
# A bound on the whole test, should a run ever hang.
(for _ in $(seq 600); do sleep 1; done; echo "FAIL: timed out" >&2; kill -TERM $$) &
watchdog=$!
trap 'kill "$watchdog" 2>/dev/null; rm -rf "$work"' EXIT
unset MEMTAP_STATE XDG_STATE_HOME
export LC_ALL=C HOME=$work
RANDOM=7 # the same commands every time; the moments of the kills vary

state=$work/machine.json
copy=$work/copy.json
types=(UC WC WT WP WB)
before_count=0
after_count=0
. "$(dirname "$0")/../support/checks.sh"

# Round i's command: a variable range, a chipset switch, the VGA window
# (fixed ranges) or fast strings.
command_of() {
    local i=$1
    case $((i % 4)) in
    0) printf '%d/%X,1M:%s' $((i % 8)) $(((((i % 8) + 1) << 28) + ((i & 255) << 20))) "${types[$((i % 5))]}" ;;
    1) printf '%s%d' "$([ $((i & 4)) -eq 0 ] && echo S || echo R)" $((i % 6 + 1)) ;;
    2) printf 'V:%s' "${types[$((i % 5))]}" ;;
    3) [ $((i & 2)) -eq 0 ] && printf 'Moff' || printf 'M' ;;
    esac
}

# One run of `command`, by parameter or typed at the prompt (odd rounds).
start_run() { # STATE COMMAND ROUND
    if [ $(($3 % 2)) -eq 0 ]; then
        "$memtap" --state="$1" "$2" </dev/null >/dev/null 2>&1 &
    else
        printf '%s\n\n' "$2" >"$work/typed"
        "$memtap" --state="$1" --print-screen <"$work/typed" >/dev/null 2>&1 &
    fi
}

timeout 20 "$memtap" --state="$state" Q || fail "creating the state file"
for round in $(seq 1 "$rounds"); do
    command=$(command_of "$round")
    cp "$state" "$work/before.json"
    # The state after the command, from an undisturbed run on a copy.
    cp "$state" "$copy"
    start_run "$copy" "$command" "$round"
    wait $! || fail "round $round: $command failed undisturbed"

    start_run "$state" "$command" "$round"
    victim=$!
    sleep "0.00$((RANDOM % 10))"
    kill -KILL "$victim" 2>/dev/null
    wait "$victim" 2>/dev/null

    if cmp -s "$state" "$work/before.json"; then
        before_count=$((before_count + 1))
    elif cmp -s "$state" "$copy"; then
        after_count=$((after_count + 1))
    else
        fail "round $round ($command): the file is neither the state before nor after"
        break
    fi
    if [ $((round % 50)) -eq 0 ]; then
        timeout 20 "$memtap" --state="$state" Q || fail "round $round: the state file does not load"
    fi
done

checks_end "$rounds killed runs: $before_count left the state before, $after_count the state after"
