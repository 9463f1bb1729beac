#!/usr/bin/env bash
# Many memtap processes at once on one state file: each of 8 processes runs
# 50 commands on its own variable-range MTRR; at the end every process's last
# change is there, so no save has overwritten another process's change.
set -uo pipefail
memtap=${1:?usage: state_concurrency_test.sh MEMTAP_BINARY}
. "$(dirname "$0")/../support/checks.sh"
work_folder
unset MEMTAP_STATE XDG_STATE_HOME
export LC_ALL=C HOME=$work

processes=8
commands=50
types=(UC WC WT WP WB)
state=$work/machine.json

# Command i of process k: range k, 1 MB at its own place, a memory type that
# changes from one command to the next.
command_of() {
    printf '%d/%X,1M:%s' "$1" $(((($1 + 1) << 28) + ($2 << 20))) "${types[$(($2 % 5))]}"
}

# The lock: while another process holds it, memtap says so once and waits.
timeout 20 "$memtap" --state="$state" Q || fail "creating the state file"
exec 9>"$state.lock"
flock 9
timeout 20 "$memtap" --state="$state" "$(command_of 0 0)" 2>"$work/waiter.err" 9>&- &
waiter=$!
for _ in $(seq 200); do
    [ -s "$work/waiter.err" ] && break
    sleep 0.05
done
grep -qxF "memtap: waiting for another memtap using $state" "$work/waiter.err" ||
    fail "no waiting message while the lock was held: $(cat "$work/waiter.err")"
kill -0 "$waiter" 2>/dev/null || fail "memtap did not wait for the lock"
exec 9>&-
wait "$waiter" || fail "the waiting memtap failed"
[ "$(wc -l <"$work/waiter.err")" -eq 1 ] || fail "waiting message not said exactly once"

# The race.
for k in $(seq 0 $((processes - 1))); do
    (
        for i in $(seq 0 $((commands - 1))); do
            timeout 20 "$memtap" --state="$state" "$(command_of "$k" "$i")" ||
                echo "process $k command $i: status $?"
        done
    ) >"$work/process$k.out" 2>"$work/process$k.err" &
done
wait
for k in $(seq 0 $((processes - 1))); do
    [ ! -s "$work/process$k.out" ] || fail "$(cat "$work/process$k.out")"
    if grep -v "^memtap: waiting for another memtap using " "$work/process$k.err"; then
        fail "process $k: unexpected messages"
    fi
done

# The same last commands one after the other on a fresh machine.
reference=$work/reference.json
for k in $(seq 0 $((processes - 1))); do
    timeout 20 "$memtap" --state="$reference" "$(command_of "$k" $((commands - 1)))" ||
        fail "reference run $k"
done
timeout 20 "$memtap" --state="$state" Q || fail "the state file does not load"
if ! cmp -s "$state" "$reference"; then
    fail "changes were lost:"
    diff "$reference" "$state" | head -20 >&2
fi

checks_end "$processes x $commands concurrent runs: no change lost"
