#!/usr/bin/env bash
# Chipset switches and the frame-buffer probe across runs of the memtap
# binary: a switch lasts in the state file, a probe leaves base address
# register 0 as it found it, and --trace shows how the frame buffer's
# register was chosen.
set -euo pipefail
memtap=${1:?memtap binary}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
state="$dir/machine.json"
export LC_ALL=C LANG=C  # English texts

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for profile in natoma orion; do
    "$memtap" --state="$state" --reset --profile="$profile" S1 R2
    screen=$("$memtap" --state="$state" Z)
    grep -qxF '1) Read-Around-Write        : on' <<<"$screen" || fail "$profile: item 1 not on"$'\n'"$screen"
    grep -qxF '2) PCI Burst Write Combining: off ' <<<"$screen" || fail "$profile: item 2 not off"$'\n'"$screen"

    # The probe of P, Z rewrites register 0 and must put it back.
    "$memtap" --state="$state" --trace Z 2>"$dir/trace" >/dev/null
    before=$(grep -m1 'reg 10 ->' "$dir/trace")
    probed=$("$memtap" --state="$state" P Z)
    grep -qF '** Framebuffer Startadr : E0000000,4MB' <<<"$probed" || fail "$profile: no size after P"
    "$memtap" --state="$state" --trace Z 2>"$dir/trace" >/dev/null
    after=$(grep -m1 'reg 10 ->' "$dir/trace")
    [ "$before" = "$after" ] || fail "$profile: register 0 was '$before', is '$after'"
done

# --trace shows what chose the frame buffer's register: the six base address
# registers, then the VBE BIOS's answer, then the probe on register 1 only.
"$memtap" --state="$state" --reset --profile=fb-io-svga --trace P 2>"$dir/trace" >/dev/null
grep -oE 'reg (1[0-9A-F]|2[0-4]) (->|:=)|int 10 ax=4F0[01]' "$dir/trace" | uniq >"$dir/steps"
expected=$(printf '%s\n' 'reg 10 ->' 'reg 14 ->' 'reg 18 ->' 'reg 1C ->' 'reg 20 ->' 'reg 24 ->' \
    'int 10 ax=4F00' 'int 10 ax=4F01' 'reg 14 :=' 'reg 14 ->' 'reg 14 :=' 'reg 14 ->' \
    'reg 14 :=' 'reg 14 ->' 'reg 14 :=' 'reg 14 ->' 'reg 14 :=' 'reg 14 ->' 'reg 14 :=')
[ "$(cat "$dir/steps")" = "$expected" ] || fail "fb-io-svga --trace P:"$'\n'"$(cat "$dir/steps")"
grep -qF 'int 10 ax=4F01 cx=0101 -> ax=004F attributes=009F base=E0000000' "$dir/trace" ||
    fail "fb-io-svga: the VBE answer is not in the trace"

# No host bridge: one German line and exit status 3.
set +e
out=$("$memtap" --state="$state" --reset --profile=no-host-bridge Z)
status=$?
set -e
[ "$status" -eq 3 ] || fail "no host bridge: exit status $status"
[ "$out" = "Hostbridge nicht gefunden" ] || fail "no host bridge: printed '$out'"
echo "ok"
