#!/usr/bin/env bash
# memtap --json: the object of every simulated profile (and of machines
# with crowded, overlapping and high ranges) is valid by the checked-in
# schema and says what the --print-screen of the same machine shows; each
# valid range's effective parts are --json --type-of's for that range, and
# --json --type-of says what --type-of says. A run that fails writes nothing
# on standard output; the README's jq example answers.
set -uo pipefail
memtap=${1:?usage: json_test.sh MEMTAP_BINARY}
here=$(cd "$(dirname "$0")" && pwd)
schema=$here/../../docs/memtap.schema.json
check=$here/../support/json_check.py
. "$here/../support/checks.sh"
work_folder
english_at_home
python3 -c 'import jsonschema' 2>/dev/null || {
    echo "FAIL: python3's jsonschema is missing (Debian package python3-jsonschema; scripts/deps test installs it)" >&2
    exit 1
}
command -v jq >/dev/null || {
    echo "FAIL: jq is missing (scripts/deps test installs it)" >&2
    exit 1
}

# mt STATE ARGS...: memtap on that state file; $work/out and $work/err, $status
mt() {
    local state=$1
    shift
    timeout 20 "$memtap" --state="$work/$state.json" "$@" </dev/null >"$work/out" 2>"$work/err"
    status=$?
}

# agrees STATE: the machine's object against its screen and its ranges'
# --type-of; the objects are held against the schema at the end, together
reports=()
agrees() {
    local state=$1 index base size
    mt "$state" --json
    expect_equal "$state: --json's status" 0 "$status"
    expect_equal "$state: --json writes nothing on standard error" "" "$(cat "$work/err")"
    [ "$status" -eq 0 ] || return
    cp "$work/out" "$work/$state.report"
    reports+=("$work/$state.report")
    mt "$state" --print-screen Z
    expect_equal "$state: the object against the screen" "" \
        "$(python3 "$check" screen "$work/$state.report" "$work/out")"
    while read -r index base size; do
        mt "$state" --json --type-of="$(printf '%X,%X' "$base" "$size")"
        expect_equal "$state: range $index: its parts are --json --type-of's" "$(jq -c . "$work/out")" \
            "$(jq -c ".mtrr.variable[$index].effective" "$work/$state.report")"
    done < <(jq -r '.mtrr.variable[] | select(.valid) | "\(.index) \(.base) \(.size)"' "$work/$state.report")
}

# Every profile at its reset, and a few processors on the Natoma.
for profile in $("$memtap" --profile=list | awk '{ print $1 }'); do
    mt "$profile" --reset --profile="$profile" --print-screen Q
    if [ "$status" -eq 0 ]; then
        agrees "$profile"
    fi
done
for cpu in ppro-sa1 pentium2; do
    mt "$cpu" --reset --cpu="$cpu" Q
    agrees "$cpu"
done

# WC inside a UC range; then, through the state file, alternating fixed
# types (the screen's grid), a range above 4 GB and an undefined overlap.
mt covered --reset 2/C0000000,1G:UC E0000000,4M 3/F0000000,16M:WT V
agrees covered
jq '.msrs["00000268"] = "0005000500050005" | .msrs["00000269"] = "0600060006000600"
    | .msrs["00000204"] = "0000000100000006" | .msrs["00000205"] = "0000000FC0000800"
    | .msrs["00000206"] = "00000000E0000001" | .msrs["00000207"] = "0000000FFF000800"
    | .msrs["00000208"] = "00000000E0000004" | .msrs["00000209"] = "0000000FFF800800"' \
    "$work/natoma.json" >"$work/crowded.json"
agrees crowded
expect_equal "crowded: the undefined overlap's type is null" \
    '[{"start":3758096384,"end":3766484991,"type":null,"decided_by":"variable","variable_ranges":[3,4]}]' \
    "$(jq -c '.mtrr.variable[4].effective' "$work/crowded.report")"

# --json --type-of against --type-of, one query and several; nothing of
# the page-attribute note
queries=(--type-of=A0000 --type-of=F8000,10000 --type-of=E0000000,8M --type-of=100000000,40000000
    --type-of=0,2000000 --type-of=C0000,8000)
for state in covered crowded; do
    mt "$state" "${queries[@]}"
    cp "$work/out" "$work/lines"
    mt "$state" --json "${queries[@]}"
    expect_equal "$state: --json --type-of's status" 0 "$status"
    cp "$work/out" "$work/$state.parts"
    reports+=("$work/$state.parts")
    expect_equal "$state: --json --type-of against --type-of" "" \
        "$(python3 "$check" parts "$work/out" "$work/lines")"
done

expect_equal "every object and array by the schema" "" "$(python3 "$check" schema "$schema" "${reports[@]}")"

# The README's example, and --json leaves the state file as it was.
mt readme --reset E0000000,4M
cp "$work/readme.json" "$work/readme.before"
expect_equal "the README's example" '"UC"
[3758096384,3762290687,"WC","variable"]' \
    "$("$memtap" --state="$work/readme.json" --json | jq .mtrr.default_type
    "$memtap" --state="$work/readme.json" --json |
        jq -c '.display.frame_buffer.effective[] | [.start, .end, .type, .decided_by]')"
cmp -s "$work/readme.json" "$work/readme.before" ||
    expect_equal "--json leaves the state file alone" same changed

# A run that fails: the status the screen would end with, nothing on
# standard output, the message on standard error.
fails() { # WHAT STATUS ARGS...
    local what=$1 wanted=$2
    shift 2
    mt "$@"
    expect_equal "$what: status" "$wanted" "$status"
    expect_equal "$what: nothing on standard output" "" "$(cat "$work/out")"
    [ -s "$work/err" ] || check_fail "$what: no message on standard error"
}
fails "virtual-8086 mode" 5 v86 --json
fails "no host bridge" 3 no-host-bridge --json
mt k6 --reset --cpu=k6 Q
fails "an AMD K6" 6 k6 --json
fails "an AMD K6, --type-of" 6 k6 --json --type-of=0
fails "--json with a command" 64 natoma --json Z
fails "--json with --print-screen" 64 natoma --json --print-screen
fails "--json --type-of beyond 36 bits" 64 natoma --json --type-of=1000000000
fails "--json --type-of=xyz" 64 natoma --json --type-of=xyz
printf 'not json' >"$work/foreign.json"
fails "a state file that is not one" 65 foreign --json
timeout 20 "$memtap" --state="$work/natoma.json" --json </dev/null >/dev/full 2>"$work/err"
expect_equal "--json into a full disk: status" 74 "$?"

check_finish
